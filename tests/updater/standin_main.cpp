// freshet_standin: the updater program with the stand-in run in place of the
// real one (standin_worker.h), for the tests of the program's start-up as a
// process. Copied into a test's program folder as "Freshet".
#include <updater/freshetapp.h>

#include "standin_worker.h"

int main(int argc, char** argv) {
    CFreshetApp theApp([] { return ScriptedUpdateWorker::FromEnvironment(); });
    theApp.InitInstance(argc, argv);
    return 0;
}
