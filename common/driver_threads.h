// How many drawing threads Mesa's llvmpipe, the software OpenGL driver, is to
// start in this process and the ones it forks.
#ifndef PAGEHIT_COMMON_DRIVER_THREADS_H
#define PAGEHIT_COMMON_DRIVER_THREADS_H

// llvmpipe starts a drawing thread a processor, and where the system refuses
// one (a process limit, a container's pids limit) it waits for it forever.
// Where not all of them could start now, together with beside more processes
// of the program that the limit counts while they run (such as the display's
// probe and watch), it is to start none and draw on the calling thread: the
// threads it needs besides, and those of other processes under the same
// limit, would take any number left. So it is too under a limit on address
// space, where each thread's stack and memory arena (some 70 MiB of it) would
// leave the driver too little for what it does not check it got. A number the
// user set (LP_NUM_THREADS) stays. Call it before the driver is loaded.
void FitDriverThreads(unsigned beside);

#endif
