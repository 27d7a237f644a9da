#pragma once
// Steps of the background jobs the window starts (the duplicate search,
// the sequence search, the size count), and the window's wait for them at
// quit, reported to a hook the tests install to pause a job mid-work and
// act then. Without a hook a step costs one atomic load.
#include <functional>

namespace quill {

enum class JobStep {
    DuplicateFile,   // a candidate's contents are about to be read
    SequenceFolder,  // a folder's names are about to be grouped
    SizeFolder,      // a large folder's subfolders are about to be counted
    QuitWaits,       // the quitting window has stopped its jobs and waits for them
};

// Tests only: installs (or, with an empty function, removes) the hook. It
// runs on the thread that reaches the step, several at once.
void set_job_step_hook(std::function<void(JobStep)> hook);

// Reports a step to the hook, if one is installed.
void job_step(JobStep step);

}  // namespace quill
