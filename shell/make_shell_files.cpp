// Writes both programs' manual pages and their bash, zsh and fish
// completions into a folder, at build time.
#include "shell/Completions.h"
#include "shell/ManPage.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

bool Write(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    // Text may still sit in the stream's buffer, so the file is closed before the test; a full
    // disk may show up only at that point.
    out.close();
    if (!out) {
        std::fprintf(stderr, "make_shell_files: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_shell_files FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code error;
    // The error code keeps a failure from throwing, and it is not read: a folder that could not be
    // made shows up when Write cannot open a file in it.
    std::filesystem::create_directories(folder / "man", error);
    std::filesystem::create_directories(folder / "bash", error);
    std::filesystem::create_directories(folder / "zsh", error);
    std::filesystem::create_directories(folder / "fish", error);
    bool written = true;
    for (const quorelly::ProgramDoc& doc : {quorelly::CliDoc(), quorelly::WindowDoc()}) {
        // Write stands before && so that it runs even after an earlier failure; the other files
        // are still written, and one failure is enough for exit status 1.
        written = Write(folder / "man" / (doc.name + ".1"), quorelly::ManPage(doc)) && written;
        written = Write(folder / "bash" / doc.name, quorelly::BashCompletion(doc)) && written;
        written = Write(folder / "zsh" / ("_" + doc.name), quorelly::ZshCompletion(doc)) && written;
        written = Write(folder / "fish" / (doc.name + ".fish"), quorelly::FishCompletion(doc)) && written;
    }
    return written ? 0 : 1;
}
