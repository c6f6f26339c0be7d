// Runs of Windows programs under Wine that survive one failure of Wine's own
// start-up. Debian's Wine loader is a fixed-address program without the
// preloader that keeps Windows' fixed addresses free, and the kernel puts
// its heap at a random place: now and then the heap covers 0x7ffe0000, the
// page of the shared user data, and the loader ends with status 1 before
// the program has run at all. The runner (scripts/wine_run.sh) lets only
// that one Wine message through; a run that ended with it, and with
// nothing else, is run again, and the retry is reported on standard error.
#ifndef TESTS_E2E_WINE_START_H_
#define TESTS_E2E_WINE_START_H_

#include "testing/process_runner_posix.h"

// Whether the run ended in Wine's loader before the program started.
bool wine_failed_to_start(const process_result& result);

// run_process(launch), run again (at most twice more) while Wine failed to
// start the program.
process_result run_under_wine(const process_launch& launch);

#endif  // TESTS_E2E_WINE_START_H_
