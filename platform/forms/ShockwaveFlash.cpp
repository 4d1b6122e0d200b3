#include "platform/forms/ShockwaveFlash.h"

#include "platform/core/CodePage.h"
#include "platform/forms/Application.h"

namespace {
enum : uint32_t { kStringValue = 8, kObjectValue = 13 };

void PutInt(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xFF);
}

bool GetInt(const std::string& s, size_t& pos, uint32_t& v) {
    if (s.size() - pos < 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(static_cast<unsigned char>(s[pos + i])) << (8 * i);
    pos += 4;
    return true;
}
}  // namespace

TShockwaveFlashFaults TShockwaveFlash::Faults;

TShockwaveFlash::TShockwaveFlash(TComponent* AOwner) : TWinControl(AOwner), FDesktop(&Desktop()) {
    if (!ComInitialized()) throw EOleSysError("CoInitialize has not been called");
    if (Faults.Create) throw EOleSysError("Class not registered");
    TabStop = true;
    FSink = FDesktop->AddFSCommandSink([this](const std::string& command, const std::string& args) {
        DoFSCommand(AnsiToWide(command), AnsiToWide(args));
    });
}

TShockwaveFlash::~TShockwaveFlash() { FDesktop->RemoveFSCommandSink(FSink); }

void TShockwaveFlash::SetMovie(const std::u16string& Value) {
    if (Faults.Movie) throw EOleException("Unspecified error");
    FMovie = Value;
    Desktop().Trace("flash movie=" + QuoteText(WideToAnsi(FMovie)));
}

void TShockwaveFlash::Play() {
    if (Faults.Play) throw EOleException("Unspecified error");
    Desktop().Trace("flash play");
}

void TShockwaveFlash::DoFSCommand(const std::u16string& command, const std::u16string& args) {
    if (OnFSCommand) OnFSCommand(this, command, args);
}

void TShockwaveFlash::KeyPress(char& Key) { FKeys += Key; }

std::string TShockwaveFlash::EncodeState(int32_t version, int32_t cx, int32_t cy,
                                         const std::vector<std::u16string>& properties) {
    std::string s = "gUfU";
    PutInt(s, uint32_t(version));
    PutInt(s, uint32_t(cx));
    PutInt(s, uint32_t(cy));
    for (const std::u16string& p : properties) {
        PutInt(s, kStringValue);
        PutInt(s, uint32_t(p.size()));
        for (char16_t u : p) {
            s += char(u & 0xFF);
            s += char(u >> 8);
        }
    }
    PutInt(s, kObjectValue);
    PutInt(s, 0);
    return s;
}

void TShockwaveFlash::LoadState(const std::string& data) {
    std::vector<std::u16string> props;
    size_t pos = 4;
    uint32_t version, cx, cy, type, length;
    bool ok = data.compare(0, 4, "gUfU") == 0 && GetInt(data, pos, version) && GetInt(data, pos, cx) &&
              GetInt(data, pos, cy);
    while (ok && pos < data.size()) {
        ok = GetInt(data, pos, type) && GetInt(data, pos, length) && (data.size() - pos) / 2 >= length;
        if (!ok) break;
        if (type == kStringValue) {
            std::u16string p;
            for (uint32_t i = 0; i < length; ++i, pos += 2)
                p += char16_t(static_cast<unsigned char>(data[pos]) | (static_cast<unsigned char>(data[pos + 1]) << 8));
            props.push_back(p);
        } else {
            ok = type == kObjectValue && length == 0;
        }
    }
    if (!ok) throw EReadError("Error reading " + Name + ".Data");
    FState = data;
    FProperties = std::move(props);
}
