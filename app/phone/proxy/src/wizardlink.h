// The proxy's side of the wizard's WizardLink.
#pragma once

class iPhoneProxy;
class WizardLink;

// A link that reads and connects through proxy and re-emits its signals.
WizardLink* MakeWizardLink(iPhoneProxy* proxy);
