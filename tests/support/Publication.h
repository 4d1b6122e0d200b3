// Publications for the viewer's tests: executables with an archive attached
// as the authoring side lays them out, the settings file, the trace lines of
// the main window, and the viewer run inside the test's own process.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/forms/Application.h"
#include "support/ShellEnv.h"
#include "support/TestFiles.h"

// The real viewer and its pack tool in the build folder.
extern const std::string kViewerProgram;
extern const std::string kPackProgram;

// program, then the archive, then its length as a little-endian signed
// 32-bit number.
std::string AttachArchive(const std::string& program, const std::string& archive);
// program followed by a trailer that gives the length N, whatever it holds.
std::string WithTrailer(const std::string& program, int32_t length);
// Runs ombrel-pack on the real viewer: writes output with archive attached.
void PackViewer(const std::string& archive, const std::string& output);

// "ExeConfig.xml" with the root and its four elements holding these texts.
std::string ExeConfigXml(const std::string& caption, const std::string& mode, const std::string& width,
                         const std::string& height);

// The relative paths below folder, sorted ("/a", "/a/b.txt").
std::vector<std::string> TreeEntries(const std::string& folder);

// The main window's first-show line.
std::string ShownLine(const std::string& caption, const std::string& state, const std::string& style,
                      const std::string& bounds);
// The window of the defaults ("demo", 800 by 600 centred) and of the form
// description (the design caption, 608 by 468 centred).
std::string ShownDefaults();
std::string ShownDesign();
// "flash movie=..." for the main movie of the unpack folder below data.
std::string MovieLine(const std::string& data);

// The viewer in the test's process: the common application-data folder is a
// fresh temporary folder, and the executable is "Book.exe" in another one,
// holding the bytes the test gives. The application object is made after the
// executable is set, so its title is "Book" as for a program of that name.
class InProcessViewer {
public:
    explicit InProcessViewer(const std::string& exeBytes);
    ~InProcessViewer();
    InProcessViewer(const InProcessViewer&) = delete;
    InProcessViewer& operator=(const InProcessViewer&) = delete;

    // Application->CreateForm(frmOmbrel): FormCreate does the whole start-up.
    void Create();
    // Takes the input lines one after the other, then the end of input
    // closes the window.
    void Run(const std::vector<std::string>& input = {});
    // The trace up to and including the first-show line.
    std::vector<std::string> StartUpTrace() const;

    std::string Exe() const { return dir / "Book.exe"; }
    std::string ArchiveCopy() const { return dir / "Book.KVB"; }
    std::string Product() const { return data / "Tarvick/Brimvale"; }
    std::string Unpack() const { return data / "Tarvick/Brimvale/Ombrel"; }

    TempDir dir, data;
    ShellEnv env;
    std::unique_ptr<TDesktop> desktop;
    std::unique_ptr<TApplication> app;
};
