// The Shockwave Flash control's wrapper. There is no Flash player on Linux:
// the control keeps its movie and play request and shows both in the trace,
// and the movie's commands come from the desktop's input. Tests can make it
// fail as the real control may: on creation, when the movie is set or when
// playback starts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/Exceptions.h"
#include "platform/forms/Forms.h"

OMBREL_DECLARE_EXCEPTION(EOleError, Exception);
OMBREL_DECLARE_EXCEPTION(EOleSysError, EOleError);
OMBREL_DECLARE_EXCEPTION(EOleException, EOleSysError);

using TShockwaveFlashFSCommand =
    std::function<void(TObject* ASender, const std::u16string& command, const std::u16string& args)>;

struct TShockwaveFlashFaults {
    bool Create = false;  // EOleSysError "Class not registered"
    bool Movie = false;   // EOleException "Unspecified error"
    bool Play = false;    // EOleException "Unspecified error"
};

class TShockwaveFlash : public TWinControl {
public:
    // Raises EOleSysError when the component object model is not initialized
    // for the thread, or when Faults.Create is set.
    explicit TShockwaveFlash(TComponent* AOwner);
    ~TShockwaveFlash() override;
    const char* ClassName() const override { return "TShockwaveFlash"; }

    const std::u16string& Movie() const { return FMovie; }
    void SetMovie(const std::u16string& Value);
    void Play();

    TShockwaveFlashFSCommand OnFSCommand;
    // A command sent by the movie.
    void DoFSCommand(const std::u16string& command, const std::u16string& args);

    void KeyPress(char& Key) override;
    const std::string& KeysReceived() const { return FKeys; }

    // The control's persisted state: "gUfU", the version, the extent in
    // hundredths of a millimetre, then typed values, each a 32-bit type and
    // a 32-bit length in UTF-16 units followed by the units: the control's
    // string properties (type 8) and one object slot (type 13, empty).
    static std::string EncodeState(int32_t version, int32_t cx, int32_t cy,
                                   const std::vector<std::u16string>& properties);
    // Raises EReadError for a block that is not such a state.
    void LoadState(const std::string& data);
    const std::string& State() const { return FState; }
    const std::vector<std::u16string>& Properties() const { return FProperties; }

    static TShockwaveFlashFaults Faults;

private:
    std::u16string FMovie;
    std::string FKeys;
    std::string FState;
    std::vector<std::u16string> FProperties;
    TDesktop* FDesktop;
    int FSink = 0;
};
