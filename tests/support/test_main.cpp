// The main of the test programs without Qt (test_main.h).
#include "test_main.h"

int main(int argc, char** argv) {
    const testmain::Suite* suite = testmain::Start(argc, argv);
    if (!suite) return 2;
    if (suite->prepare) suite->prepare();
    return testmain::RunTests(*suite);
}
