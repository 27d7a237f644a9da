#pragma once
// The windows of the item commands (delete and Empty Folder confirmations,
// the rename box, batch rename, name-clash questions). Today none of them
// opens; the flags say which would be asking, so that the workspace keys
// wait while one does.
namespace quill {

struct Ops {
    bool confirm_open = false;        // a Delete or Empty Folder confirmation
    bool rename_open = false;         // the rename box
    bool batch_rename_open = false;   // the batch rename window
    bool clash_question_waiting = false;
    bool blocks_workspace_keys() const {
        return confirm_open || rename_open || batch_rename_open || clash_question_waiting;
    }
};

}  // namespace quill
