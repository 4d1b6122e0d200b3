// zipextract [options] ARCHIVE DESTDIR: extracts an archive with TZipReader
// the way the viewer does (every entry, with its folders and attributes),
// answering the reader's questions from the options. One line per event on
// standard output, then "extracted N of M".
// Exit status: 0 every selected entry extracted, 1 some not, 2 an exception
// ended the run (its class and message on standard error), 3 bad usage.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/MessageBox.h"
#include "zip/ZipReader.h"

namespace {

const char* const kUsage =
    "usage: zipextract [options] ARCHIVE DESTDIR\n"
    "  -p PASSWORD  the answer to a password question\n"
    "  -o MODE      overwrite mode: prompt (default), always, never, newer, older\n"
    "  -a yes|no    the answer to the overwrite question and disk prompts (default yes)\n"
    "  -i PATTERN   extract only the entries matching PATTERN (repeatable)\n"
    "  -s MODE      sort mode: name, filename, dirname, date, csize, usize, rate, none (default)\n"
    "  -z MODE      incomplete archive: multi (default), bad, notazip\n"
    "  -r           replace read-only files\n"
    "  -q           print only the last line\n";

struct Options {
    std::string Password;
    bool HavePassword = false;
    TUZOverwriteMode Overwrite = Prompt;
    bool AnswerYes = true;
    std::vector<std::string> Patterns;
    TZipSortMode Sort = ByNone;
    TIncompleteZipMode Incomplete = izAssumeMulti;
    bool ReplaceReadOnly = false;
    bool Quiet = false;
    std::string Archive;
    std::string DestDir;
};

template <class T>
bool Lookup(const char* value, std::initializer_list<std::pair<const char*, T>> table, T& out) {
    for (const auto& [name, v] : table) {
        if (std::strcmp(value, name) == 0) {
            out = v;
            return true;
        }
    }
    return false;
}

bool ParseOptions(int argc, char** argv, Options& o) {
    std::vector<const char*> positional;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (a[0] != '-' || a[1] == '\0' || a[2] != '\0') {
            positional.push_back(a);
            continue;
        }
        const char opt = a[1];
        if (opt == 'r' || opt == 'q') {
            (opt == 'r' ? o.ReplaceReadOnly : o.Quiet) = true;
            continue;
        }
        if (i + 1 >= argc) return false;
        const char* v = argv[++i];
        bool ok = true;
        switch (opt) {
            case 'p':
                o.Password = v;
                o.HavePassword = true;
                break;
            case 'o':
                ok = Lookup<TUZOverwriteMode>(
                    v, {{"prompt", Prompt}, {"always", Always}, {"never", Never}, {"newer", ifNewer}, {"older", ifOlder}},
                    o.Overwrite);
                break;
            case 'a':
                ok = Lookup<bool>(v, {{"yes", true}, {"no", false}}, o.AnswerYes);
                break;
            case 'i':
                o.Patterns.push_back(v);
                break;
            case 's':
                ok = Lookup<TZipSortMode>(v,
                                          {{"name", ByName}, {"filename", ByFileName}, {"dirname", ByDirectoryName},
                                           {"date", ByDate}, {"csize", ByCompressedSize},
                                           {"usize", ByUnCompressedSize}, {"rate", ByRate}, {"none", ByNone}},
                                          o.Sort);
                break;
            case 'z':
                ok = Lookup<TIncompleteZipMode>(
                    v, {{"multi", izAssumeMulti}, {"bad", izAssumeBad}, {"notazip", izAssumeNotAZip}}, o.Incomplete);
                break;
            default:
                ok = false;
        }
        if (!ok) return false;
    }
    if (positional.size() != 2) return false;
    o.Archive = positional[0];
    o.DestDir = positional[1];
    return true;
}

// Event lines go to a large stdio buffer: they must not cost more than the
// extraction they report.
void Line(const Options& o, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void Line(const Options& o, const char* fmt, ...) {
    if (o.Quiet) return;
    va_list args;
    va_start(args, fmt);
    std::vfprintf(stdout, fmt, args);
    va_end(args);
    std::fputc('\n', stdout);
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!ParseOptions(argc, argv, o)) {
        std::fputs(kUsage, stderr);
        return 3;
    }
    static char outBuffer[1 << 16];
    std::setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);

    TZipReader reader(nullptr);
    reader.DoAll = o.Patterns.empty();
    for (const auto& p : o.Patterns) reader.FilesList().Add(p);
    reader.RecreateDirs = true;
    reader.RetainAttributes = true;
    reader.OverwriteMode = o.Overwrite;
    reader.SortMode = o.Sort;
    reader.IncompleteZipMode = o.Incomplete;
    reader.ReplaceReadOnly = o.ReplaceReadOnly;

    int selected = 0;
    reader.OnStartUnZipInfo = [&](TObject*, int numFiles, int64_t totalBytes, bool&) {
        selected = numFiles;
        Line(o, "selected %d entries, %lld bytes", numFiles, static_cast<long long>(totalBytes));
    };
    reader.OnStartUnZip = [&](TObject*, int index, std::string& name, bool&) { Line(o, "start %d %s", index, name.c_str()); };
    reader.OnEndUnZip = [&](TObject*, int index, const std::string& name) { Line(o, "end %d %s", index, name.c_str()); };
    reader.OnSkippingFile = [&](TObject*, TSkipReason reason, const std::string& name, int index, bool&) {
        Line(o, "skip %d %s %s", index, SkipReasonName(reason), name.c_str());
    };
    reader.OnBadCRC = [&](TObject*, uint32_t calc, uint32_t stored, int index) {
        Line(o, "badcrc %d computed %08x stored %08x", index, calc, stored);
    };
    // The password option is offered once: the reader gives up when the
    // answer is the password it already tried.
    reader.OnBadPassword = [&](TObject*, int index, std::string& password) {
        Line(o, "badpassword %d", index);
        if (o.HavePassword) password = o.Password;
    };
    reader.OnHandleMessage = [&](TObject*, int id, const std::string& msg1, const std::string& msg2, uint32_t flags,
                                 int& answer) {
        Line(o, "message %d %s: %s", id, msg2.c_str(), msg1.c_str());
        if ((flags & 0xF) == MB_YESNO)
            answer = o.AnswerYes ? IDYES : IDNO;
        else if ((flags & 0xF) == MB_OKCANCEL)
            answer = o.AnswerYes ? IDOK : IDCANCEL;
        else
            answer = IDOK;
    };

    int extracted = 0;
    reader.OnUnZipComplete = [&](TObject*, int fileCount) { extracted = fileCount; };
    int status = 0;
    try {
        reader.SetZipName(o.Archive);
        reader.SetDestDir(o.DestDir);
        reader.ExtractFiles();
        status = extracted == selected ? 0 : 1;
    } catch (const Exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %s\n", e.ClassName(), e.Message().c_str());
        status = 2;
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "std::exception: %s\n", e.what());
        status = 2;
    }
    std::printf("extracted %d of %d\n", extracted, selected);
    std::fflush(stdout);
    return status;
}
