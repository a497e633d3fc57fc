// Freshet, the updater: started by the main program with "NoShow host " and
// the host of its download server; installs program, language, partner and
// module patches and starts the main program again.
//
// Test seams (both documented where they act): FRESHET_LAUNCH_RECORD makes
// the updater record, instead of start, what it would start or open
// (launcher.h); FRESHET_STANDIN_SCRIPT gives the stand-in run its steps
// (worker.h).
#include <updater/freshetapp.h>

int main(int argc, char** argv) {
    CFreshetApp theApp;
    theApp.InitInstance(argc, argv);
    return 0;
}
