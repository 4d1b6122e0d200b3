// A reader set up for extraction tests: the archive written into a fresh
// folder, the destination "out" beside it, DoAll, RecreateDirs and
// RetainAttributes on (as the viewer has them), and every event recorded as
// one line of text. Output names in the lines are relative to the
// destination, with "/" separators.
#pragma once

#include <string>
#include <vector>

#include "support/TestFiles.h"
#include "zip/ZipReader.h"

class ExtractHarness {
public:
    explicit ExtractHarness(const std::string& zipBytes) : Reader(nullptr) {
        Archive = Dir / "a.zip";
        Dest = Dir / "out";
        WriteFileBytes(Archive, zipBytes);
        Reader.SetZipName(Archive);
        Reader.SetDestDir(Dest);
        Reader.DoAll = true;
        Reader.RecreateDirs = true;
        Reader.RetainAttributes = true;
        Record();
    }

    // Extracts and returns the count; an exception is recorded as a line
    // "raise CLASS MESSAGE" and the count is then -1.
    int Run() {
        try {
            return Reader.ExtractFiles();
        } catch (const Exception& e) {
            Log.push_back(std::string("raise ") + e.ClassName() + " " + e.Message());
            return -1;
        }
    }

    std::string Out(const std::string& relative) const { return Dest + "/" + relative; }

    std::string Rel(const std::string& name) const {
        std::string r = name;
        const std::string prefix = Dest + "\\";
        if (r.compare(0, prefix.size(), prefix) == 0) r.erase(0, prefix.size());
        for (char& c : r)
            if (c == '\\') c = '/';
        return r;
    }

    // The lines that begin with the given word.
    std::vector<std::string> Lines(const std::string& word) const {
        std::vector<std::string> r;
        for (const auto& l : Log)
            if (l.compare(0, word.size() + 1, word + " ") == 0) r.push_back(l);
        return r;
    }

    TempDir Dir;
    std::string Archive;
    std::string Dest;
    TZipReader Reader;
    std::vector<std::string> Log;
    int MessageAnswer = 6;  // Yes to a question of the message hook

private:
    void Record() {
        Reader.OnStartUnZipInfo = [this](TObject*, int n, int64_t total, bool&) {
            Log.push_back("info " + std::to_string(n) + " " + std::to_string(total));
        };
        Reader.OnStartUnZip = [this](TObject*, int i, std::string& name, bool&) {
            Log.push_back("start " + std::to_string(i) + " " + Rel(name));
        };
        Reader.OnEndUnZip = [this](TObject*, int i, const std::string& name) {
            Log.push_back("end " + std::to_string(i) + " " + Rel(name));
        };
        Reader.OnSkippingFile = [this](TObject*, TSkipReason r, const std::string& name, int i, bool&) {
            Log.push_back("skip " + std::to_string(i) + " " + SkipReasonName(r) + " " + Rel(name));
        };
        Reader.OnBadCRC = [this](TObject*, uint32_t calc, uint32_t stored, int i) {
            char buf[64];
            snprintf(buf, sizeof buf, "badcrc %d %08x %08x", i, calc, stored);
            Log.push_back(buf);
        };
        Reader.OnBadSize = [this](TObject*, int i, bool tooLong, int64_t bytesOut, int64_t declared) {
            Log.push_back("badsize " + std::to_string(i) + (tooLong ? " long " : " short ") + std::to_string(bytesOut) +
                          " " + std::to_string(declared));
        };
        Reader.OnUnZipComplete = [this](TObject*, int n) { Log.push_back("complete " + std::to_string(n)); };
        Reader.OnHandleMessage = [this](TObject*, int id, const std::string& m1, const std::string& m2, uint32_t flags,
                                        int& answer) {
            Log.push_back("message " + std::to_string(id) + " " + m1 + "|" + m2 + "|" + std::to_string(flags));
            answer = MessageAnswer;
        };
    }
};
