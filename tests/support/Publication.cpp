#include "support/Publication.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "platform/core/Files.h"
#include "platform/forms/ShockwaveFlash.h"
#include "player/UOmbrel.h"
#include "support/ZipBuilder.h"

const std::string kViewerProgram = OMBREL_BINARY_DIR "/ombrel";
const std::string kPackProgram = OMBREL_BINARY_DIR "/ombrel-pack";

std::string AttachArchive(const std::string& program, const std::string& archive) {
    return program + archive + LE32(uint32_t(archive.size()));
}

std::string WithTrailer(const std::string& program, int32_t length) { return program + LE32(uint32_t(length)); }

void PackViewer(const std::string& archive, const std::string& output) {
    const std::string cmd = "'" + kPackProgram + "' '" + kViewerProgram + "' '" + archive + "' '" + output + "'";
    // Any status other than 0 becomes an exception, so a test cannot go on without the packed
    // output.
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("ombrel-pack failed: " + cmd);
}

std::string ExeConfigXml(const std::string& caption, const std::string& mode, const std::string& width,
                         const std::string& height) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ExeConfig>\n  <ExeCaption>" + caption +
           "</ExeCaption>\n  <WindowOpenMode>" + mode + "</WindowOpenMode>\n  <WindowOpenWidth>" + width +
           "</WindowOpenWidth>\n  <WindowOpenHeight>" + height + "</WindowOpenHeight>\n</ExeConfig>\n";
}

std::vector<std::string> TreeEntries(const std::string& folder) {
    std::vector<std::string> r;
    for (auto& e : std::filesystem::recursive_directory_iterator(folder))
        r.push_back(e.path().string().substr(folder.size()));
    // Directory iteration has no fixed order; sorting makes the lists comparable.
    std::sort(r.begin(), r.end());
    return r;
}

std::string ShownLine(const std::string& caption, const std::string& state, const std::string& style,
                      const std::string& bounds) {
    return "window frmOmbrel shown caption=" + QuoteText(caption) + " state=" + state + " style=" + style +
           " bounds=" + bounds + " border=0 focus=fls1";
}

std::string ShownDefaults() { return ShownLine("demo", "normal", "0x10CF0000", "560,240,800,600"); }
std::string ShownDesign() { return ShownLine("Ombrel", "normal", "0x10CF0000", "656,306,608,468"); }

std::string MovieLine(const std::string& data) {
    return "flash movie=" + QuoteText(data + "\\Tarvick\\Brimvale\\Ombrel\\SorvantaMain.swf");
}

InProcessViewer::InProcessViewer(const std::string& exeBytes) {
    WriteFileBytes(Exe(), exeBytes);
    SetModuleFileNameOverride(Exe());
    env.Set("PROGRAMDATA", data.Path());
    desktop = std::make_unique<TDesktop>();
    app = std::make_unique<TApplication>();
    app->Initialize();
}

InProcessViewer::~InProcessViewer() {
    // Taken down in the reverse of the order they were made, so the desktop outlives the
    // application.
    app.reset();
    desktop.reset();
    SetModuleFileNameOverride("");
    // The faults are static, so one test's settings would otherwise reach the next.
    TShockwaveFlash::Faults = {};
}

void InProcessViewer::Create() { app->CreateForm(frmOmbrel); }

void InProcessViewer::Run(const std::vector<std::string>& input) {
    // All input is queued before the application starts to run.
    for (const std::string& line : input) desktop->PushInput(line);
    app->Run();
}

std::vector<std::string> InProcessViewer::StartUpTrace() const {
    std::vector<std::string> r;
    for (const std::string& line : desktop->TraceLines()) {
        r.push_back(line);
        // If the window was never shown, the whole trace is returned.
        if (line.rfind("window frmOmbrel shown", 0) == 0) break;
    }
    return r;
}
