// What a front end may do while a task runs, decided in one place for the wizards and the
// command line: a user's cancel of the running task, refused while the flash is burnt, and
// whether the program may close now. No front end reads the task state or writes the cancel
// flag itself.
#pragma once

// What became of a user's cancel request.
enum class CancelAnswer {
    kCancelling,  // the connect, upgrade or dump runs and has been asked to stop
    kBurning,     // refused: the flash is being burnt, and a burn is never interrupted
    kNoTask,      // no task runs; nothing was asked (the front end may close instead)
};

// Asks the running task to stop: sets the cancel flag while the connect task or the upgrade or
// dump task runs before its burn. A task clears the flag as it starts, so a front end that
// keeps a cancel pending calls this again until the task has ended. Callable from the
// user-interface thread at any time.
CancelAnswer RequestCancel();

// True while the flash is being burnt: no cancel, no close.
bool FlashBurning();
// True while a connect task runs.
bool ConnectRunning();
// Whether the program may close now: anything but a burn in progress may be left (a connect or
// an upgrade before its burn is given up with the port).
bool MayCloseNow();
