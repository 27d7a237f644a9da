#pragma once
// The standard streams of the console report.
namespace quill::platform {

// Readies the standard streams for the console report. They already lead
// to the terminal (or wherever they were redirected); output to a stream
// whose reader has gone (a closed pipe) fails quietly instead of ending the
// process, so the rest of the run (a snapshot save) still happens.
void attach_parent_console();

}  // namespace quill::platform
