// Freshet, the updater: started by the main program with "NoShow host " and
// the host of its download server; installs program, language, partner and
// module patches and starts the main program again.
//
// Test seam (documented where it acts): FRESHET_LAUNCH_RECORD makes the
// updater record, instead of start, what it would start or open
// (launcher.h).
#include <updater/freshetapp.h>

int main(int argc, char** argv) {
    CFreshetApp theApp;
    theApp.InitInstance(argc, argv);
    return 0;
}
