#pragma once
// What the thread library needs before it starts: programs call it first in
// main, before anything else runs.

namespace pelzo {

// Idle threads of the line runner are to sleep, not spin: a run has only a
// handful of loops, and spinning threads slow the working ones down badly on
// a machine whose cores are busy or shared. The thread library reads that
// setting once, before main, so unless the user chose one (OMP_WAIT_POLICY
// or GOMP_SPINCOUNT in the environment) the program starts itself again,
// the same pid and arguments, with OMP_WAIT_POLICY=passive. Returns when the
// program goes on in this process: the setting was there, or the new start
// failed (then the library's own default stays).
void startWithSleepingThreads(char** argv);

}  // namespace pelzo
