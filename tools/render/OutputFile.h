#ifndef KORVA_TOOLS_RENDER_OUTPUT_FILE_H
#define KORVA_TOOLS_RENDER_OUTPUT_FILE_H

#include <memory>
#include <string>

namespace quarn_render {

// The render's output, opened where a plain write of its name goes. A
// regular file that a new one can replace with all it carries is written
// beside itself and takes the output's place only at Commit; anything else
// (a device, a file with a second name, a file bind-mounted in place, a
// file in a directory where the render could not remove one of its own)
// is emptied and written in place, as a plain write does. From Open until
// Commit, the signals that would end the process first remove what the
// render made; an output dropped without Commit removes it too, so that a
// failed write leaves an earlier output as it was and nothing of its own.
class OutputFile {
public:
    OutputFile();
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // False with a message when the system refuses the output, or where it
    // is the file open at in_input (the render's input) or at in_report
    // (where its report goes), which is then refused before anything is
    // written.
    bool Open(const std::string& in_path, std::string* out_error, int in_input = -1, int in_report = -1);
    // Where the data go after Open: an empty file (or a device) at its start.
    int Descriptor() const;
    // Puts what was written in the output's place. False with a message
    // when that fails; what this render made is then gone again.
    bool Commit(std::string* out_error);

private:
    struct State;
    std::unique_ptr<State> mState;
};

} // namespace quarn_render

#endif
