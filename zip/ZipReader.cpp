// The reader component: construction with its defaults, copying, the entry
// accessors, the record factory, forgetting an archive, the message hook and
// the table of message texts.
#include "zip/ZipReader.h"

#include <map>

#include "platform/core/Strings.h"
#include "platform/desktop/MessageBox.h"

std::string LoadZipString(int id) {
    // Built on the first call and kept from then on. Spaces at the edges of a text belong to it:
    // with a 2 between them, the two disk texts read "Please insert disk 2 of the multi-disk set."
    static const std::map<int, std::string> texts = {
        {kMsgOpenZipTitle, "Open a Zip File"},
        {kMsgOpenZipFilter, "Zip Files (*.ZIP)|*.zip|SFX Files (*.EXE)|*.exe|Jar Files (*.JAR)|*.jar|All Files (*.*)|*.*"},
        {kMsgDestDirCanceled, "User canceled Set Desination Directory"},
        {kMsgIndexOutOfRange, "Index %d is out of range"},
        {kMsgIncompleteZip, "Incomplete Zip File"},
        {kMsgNotAZipFile, "Not a valid zip file!"},
        {kMsgInsertDisk, "Please insert disk "},
        {kMsgOfMultiDiskSet, " of the multi-disk set."},
        {kMsgZipNameCanceled, "User canceled setting zip file name."},
        {kMsgInflateOutOfMemory, "*** inflate out of memory ***"},
        {kMsgPrematureEnd, "Premature end of file reached"},
        {kMsgReplaceFile, "Replace existing file "},
        {kMsgFileExistsTitle, "File Exists Alert"},
        {kMsgUnknownMethod, "Unknown Compression Method"},
        {kMsgZipErrorTitle, "Zip Error"},
        {kMsgBiggerThanUncompressed, "File is larger than uncompressed size!"},
        {kMsgCantWriteOutput, "Cant write uncompressed file"},
        {kMsgStrongEncryption, "Strong encryption is not supported"},
    };
    const auto it = texts.find(id);
    return it != texts.end() ? it->second : std::string();
}

TZipReader::TZipReader(TComponent* AOwner)
    : TComponent(AOwner),
      FFilesList(std::make_unique<TStringList>()),
      FRelativePathList(std::make_unique<TStringList>()) {
    // Both records exist from construction on, so Loaded and ForgetArchive use them without a null
    // test. The scratch header takes the default OEMConvert here.
    FScratchHeader = NewHeaderRecord();
    FEndRecord = std::make_unique<TEndCentral>();
}

// Closing a read-only archive stream cannot fail, so the archive state can be
// dropped here; the lists and records go with their owners.
TZipReader::~TZipReader() { ClearArchiveState(); }

void TZipReader::Loaded() {
    TComponent::Loaded();
    FThisVersion = kThisVersion;
    FThisBuild = kThisBuild;
    FThisReleaseLevel = kThisReleaseLevel;
    // The scratch header was made in the constructor, so an OEMConvert set since then has to be
    // handed to it here.
    FScratchHeader->FOemMode = OEMConvert;
}

// Copies the settings and most handlers; the names are taken as plain values,
// without a dialog and without forgetting the archive state.
void TZipReader::Assign(const TPersistent* Source) {
    // The cast also gives null for a null Source, which then goes to the base class like a source
    // of another type.
    const auto* src = dynamic_cast<const TZipReader*>(Source);
    if (src == nullptr) {
        TComponent::Assign(Source);
        return;
    }
    FZipName = src->FZipName;
    FDestDir = src->FDestDir;
    FRootDir = src->FRootDir;
    SortMode = src->SortMode;
    RecreateDirs = src->RecreateDirs;
    OverwriteMode = src->OverwriteMode;
    // The contents are assigned and the list objects stay, so each reader goes on owning its own
    // lists.
    FFilesList->Assign(src->FFilesList.get());
    FRelativePathList->Assign(src->FRelativePathList.get());
    DoAll = src->DoAll;
    IncompleteZipMode = src->IncompleteZipMode;
    KeepZipOpen = src->KeepZipOpen;
    DoProcessMessages = src->DoProcessMessages;
    RetainAttributes = src->RetainAttributes;
    ReplaceReadOnly = src->ReplaceReadOnly;
    // OnDecrypt and OnHandleMessage are not among the handlers taken over; the target keeps its
    // own.
    OnStartUnZipInfo = src->OnStartUnZipInfo;
    OnFilePercentDone = src->OnFilePercentDone;
    OnTotalPercentDone = src->OnTotalPercentDone;
    OnStartUnZip = src->OnStartUnZip;
    OnEndUnZip = src->OnEndUnZip;
    OnPromptForOverwrite = src->OnPromptForOverwrite;
    OnSkippingFile = src->OnSkippingFile;
    OnBadPassword = src->OnBadPassword;
    OnBadCRC = src->OnBadCRC;
    OnBadSize = src->OnBadSize;
    OnInCompleteZip = src->OnInCompleteZip;
    OnGetNextDisk = src->OnGetNextDisk;
    OnUnZipComplete = src->OnUnZipComplete;
    OnGetNextBuffer = src->OnGetNextBuffer;
    OnFileNameForSplitPart = src->OnFileNameForSplitPart;
}

// Without a loaded directory the count is 0, so CheckEntryIndex refuses every index.
int TZipReader::EntryCount() const { return FEntryList != nullptr ? FEntryList->Count() : 0; }

void TZipReader::CheckNotBusy() const {
    if (FBusy) throw EZipException("The archive cannot change while it is being read");
}

void TZipReader::CheckEntryIndex(int Index) const {
    // With 3 entries, 0 to 2 pass and 3 raises. The count comes from the entry list while the
    // accessors index SortedView, so a sorted view must hold as many entries as the list.
    if (Index < 0 || Index >= EntryCount()) throw EListError(FormatIndex(LoadZipString(kMsgIndexOutOfRange), Index));
}

std::string TZipReader::EntryFileName(int Index) const {
    CheckEntryIndex(Index);
    // The index check also rules out a null view, since a count above 0 means that the entry list
    // exists. The folder is left out here; EntryStoredName gives the joined name.
    return SortedView()->Entry(Index)->FShortName;
}

std::unique_ptr<TZipHeaderInfo> TZipReader::NewHeaderRecord() const {
    auto record = std::make_unique<TZipHeaderInfo>();
    // The mode is copied when the record is made; a later change of OEMConvert does not reach
    // records that already exist.
    record->FOemMode = OEMConvert;
    return record;
}

// Null when no directory is loaded, so callers check the index first. The reader keeps ownership,
// and the pointer is dead after FreeDirectory.
TSortedZip* TZipReader::SortedView() const { return FSortedList ? FSortedList.get() : FEntryList.get(); }

void TZipReader::NewEntryList() {
    // The old sorted view must not outlive the entries it points at, so both lists go before the
    // new one is stored.
    FreeDirectory();
    FEntryList = std::make_unique<TSortedZip>(dupError);
    FEntryList->FSortOrder = ByNone;
}

// The sorted view goes first: it points at the entries of the list.
void TZipReader::FreeDirectory() {
    FSortedList.reset();
    FEntryList.reset();
}

// Leaves FZipName and FArchiveStem alone, because SetZipName stores the new ones before it calls
// this. The end record is emptied rather than released, which keeps FEndRecord valid for the next
// load.
void TZipReader::ForgetArchive() {
    FArchiveFile.reset();
    FreeDirectory();
    FEndRecord->Clear();
    FArchiveDamaged = false;
    FArchiveFileDate = 0;
    FArchiveFileStamp = TFileStamp();
}

void TZipReader::ClearArchiveState() {
    ForgetArchive();
    FDiskCount = 1;
    // A virtual call. When it comes from the destructor, it reaches this class's own version and
    // not an override in a derived class.
    SetMultiDiskMode(mdNone);
    FZipName.clear();
}

// The value of Return before the handler runs is 0, no button: a handler
// that sets nothing neither confirms nor cancels.
int TZipReader::DoHandleMessage(int MessageID, const std::string& Msg1, const std::string& Msg2,
                                uint32_t Flags) {
    // An assigned handler replaces the message box altogether; one that still wants the box can
    // call DefaultHandleMessage itself.
    if (OnHandleMessage) {
        int result = 0;
        OnHandleMessage(this, MessageID, Msg1, Msg2, Flags, result);
        return result;
    }
    return DefaultHandleMessage(MessageID, Msg1, Msg2, Flags);
}

// The message number serves handlers only; the box needs just the two texts and the flags, and its
// result is passed on as the answer code.
int TZipReader::DefaultHandleMessage(int, const std::string& Msg1, const std::string& Msg2, uint32_t Flags) {
    return MessageBoxA(Msg1, Msg2, Flags);
}
