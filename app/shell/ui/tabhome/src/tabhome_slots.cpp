// The home page's slots whose work belongs to the game launch, the
// connection status, the package downloads, the update offers and the
// account and store actions. The frame wires them all; each records that
// it ran, so the wiring (and its connection type) can be seen, and the
// concern that owns it fills in the work.
#include <tavi/shell/tabhome.h>


