/*
 * Owns the current setup and runs its loads and saves. A load reads the file into memory, parses
 * it over the current data and session values, recomputes the derived values through Calculate,
 * passes the guide position to an attached mount, reports any damage and dumps the result into the
 * debug log. A file that cannot be opened keeps every field, clears the load report and sets the
 * current name to "Default". Saves format the data together with the mount's connection state, and
 * either replace the target file whole or, for the debug log name, append to the log.
 */
#include "corvale/setup/setup_model.h"

#include <cstdio>

#include "corvale/setup/calculate.h"
#include "corvale/setup/setup_name.h"
#include "platform/atomic_file.h"
#include "platform/c_format.h"

namespace corvale {

namespace {

// Far more than any setup file; only this much of a foreign file is looked at.
constexpr std::size_t kMaxSetupFileBytes = 1 << 20;

// Empty path, failed open and read error each give nullopt, while an empty file gives an empty
// string. Only the first kMaxSetupFileBytes are read, and anything beyond that is dropped without
// notice.
std::optional<std::string> ReadSetupFile(const std::string& path) {
    if (path.empty()) {
        return std::nullopt;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return std::nullopt;
    }
    // The buffer is allocated at full size and zero-filled, then a single fread fills as much of
    // it as the file provides.
    std::string text(kMaxSetupFileBytes, '\0');
    const std::size_t length = std::fread(text.data(), 1, text.size(), file);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        return std::nullopt;
    }
    // Cuts the buffer down to the bytes actually read so a short file carries no trailing NUL
    // padding into the parser.
    text.resize(length);
    return text;
}

// Joins names with ", " between them, for example {"FNum","Gain"} gives "FNum, Gain". An empty
// list gives an empty string.
std::string JoinKeys(const std::vector<std::string>& keys) {
    std::string joined;
    for (const std::string& key : keys) {
        joined += joined.empty() ? key : ", " + key;
    }
    return joined;
}

}  // namespace

// derived_ is built from data_ and session_, which is valid only because both are declared before
// derived_ in the class. It gives sensible derived values before any load has run.
SetupModel::SetupModel(DebugLog& log, Prompt& prompt, WorkingDirectory& workingDirectory,
                       std::string userFolder)
    : log_(log),
      prompt_(prompt),
      workingDirectory_(workingDirectory),
      userFolder_(std::move(userFolder)),
      derived_(ComputeDerivedValues(data_, session_.Wavelength)) {}

std::string SetupModel::DefaultSetupPath() const {
    return userFolder_ + "/" + std::string(kDefaultFileName);
}

// An empty name is handled exactly like no name: the default file is loaded.
bool SetupModel::LoadSetup(std::optional<std::string_view> name) {
    const bool named = name && !name->empty();
    std::string path;
    if (named) {
        log_.Write(FormatC("Loading setup %s", std::string(*name).c_str()));
        // Stored absolute: Calculate moves the working directory, and a later Save must
        // still reach this file.
        path = workingDirectory_.Resolve(CleanSetupName(*name));
    } else {
        log_.Write("Loading setup NoNameGiven");
        // The default file's path is not stored in fileName_, so a later Save without a name still
        // targets whatever fileName_ already held.
        path = DefaultSetupPath();
        log_.Write("Loading setup from Documents/Corvale/ScopeSetup.qv");
    }
    const std::optional<std::string> text = ReadSetupFile(path);
    if (!text) {
        return FailLoad(path);
    }
    // fileName_ is updated only after a named file has actually been read, so a failed open never
    // points Save at a file that is missing.
    if (named) {
        fileName_ = path;
    }
    // Parsing writes into data_ and session_ in place, which is how keys with
    // MissingRule::kUnchanged keep their values from before the load.
    lastReport_ = ParseSetupText(*text, userFolder_, data_, session_);
    if (lastReport_.outputDirReplaced) {
        log_.Write("OutputDir is short so get UserFolderPath");
        log_.Write(data_.OutputDir);
    }
    Calculate();
    // Without an attached mount the guide position is left only in data_.
    if (mount_ != nullptr) {
        mount_->SetGuidePosition(static_cast<float>(data_.GuideX),
                                 static_cast<float>(data_.GuideY));
    }
    log_.Write(named ? FormatC("Loaded setup %s", std::string(*name).c_str())
                     : std::string("Loaded setup NoNameGiven -> ScopeSetup.qv"));
    // A damaged file still counts as loaded and returns true, after its readable values have
    // already been calculated.
    if (lastReport_.Damaged()) {
        ReportDamage(path);
    }
    DumpSetupToDebugLog();
    return true;
}

// Clearing lastReport_ keeps the previous file's findings out of LastLoadReport. With fileName_
// set to "Default", a later unnamed Save resolves "Default" against the working directory. data_
// is left untouched.
bool SetupModel::FailLoad(const std::string& path) {
    fileName_ = "Default";
    lastReport_ = SetupLoadReport{};
    const std::string message =
        FormatC("Cannot open setup file %s - using default values", path.c_str());
    log_.Write(message);
    prompt_.Show(PromptKind::kWarning, message);
    Calculate();
    DumpSetupToDebugLog();
    return false;
}

void SetupModel::ReportDamage(const std::string& path) {
    std::string message = FormatC("Setup file %s could not be read completely.", path.c_str());
    if (!lastReport_.unreadableKeys.empty()) {
        message += "  Unreadable values, left at their previous or default values: " +
                   JoinKeys(lastReport_.unreadableKeys) + ".";
    }
    if (!lastReport_.shortenedKeys.empty()) {
        message += FormatC("  Texts cut to %zu characters: ", kSetupTextMax) +
                   JoinKeys(lastReport_.shortenedKeys) + ".";
    }
    message += "  The file itself has not been changed.";
    log_.Write(message);
    prompt_.Show(PromptKind::kWarning, message);
}

// Checks for the debug-log name first and appends there without resolving any path. Otherwise it
// resolves a given name, or the current file name, against the working directory and replaces the
// target file.
bool SetupModel::DumpSetup(std::optional<std::string_view> name) {
    if (name && *name == DebugLog::kFileName) {
        const std::string& path = log_.Path();
        log_.Write(FormatC("Dumping setup as %s", path.c_str()));
        if (!log_.AppendRaw(FormatSetupText(data_, ConnectionStateForSave()))) {
            return false;
        }
        log_.Write(FormatC("Dumped setup to %s", path.c_str()));
        return true;
    }
    const std::string given = name ? std::string(*name) : fileName_;
    const std::string target = workingDirectory_.Resolve(given);
    log_.Write(
        FormatC(name ? "Dumping setup as %s" : "Dumping setup to existing %s", target.c_str()));
    const std::string text = FormatSetupText(data_, ConnectionStateForSave());
    // Holds the reason shown when target is empty, because ReplaceFileContents is never called
    // then and cannot fill it.
    std::string error = "no file name";
    if (target.empty() || !ReplaceFileContents(target, text, &error)) {
        log_.Write(FormatC("Cannot open file %s to save setup info", given.c_str()));
        log_.Write(FormatC("currentdir is %s", workingDirectory_.Current().c_str()));
        prompt_.Show(PromptKind::kWarning,
                     FormatC("Cannot save setup file %s (%s).  The file on disk has not been "
                             "changed.",
                             target.c_str(), error.c_str()));
        return false;
    }
    // Only a successful save under an explicit name changes the current file, so Save As becomes
    // the target of later Saves.
    if (name) {
        fileName_ = target;
    }
    log_.Write(FormatC("Dumped setup to %s", target.c_str()));
    return true;
}

void SetupModel::Calculate() {
    derived_ = corvale::Calculate(data_, session_,
                                  CalculateContext{log_, prompt_, workingDirectory_, mount_});
}

// The value written for ConnectToASCOM: -1 with no mount driver attached, otherwise 1 or 0 from
// IsConnected.
int SetupModel::ConnectionStateForSave() {
    if (mount_ == nullptr) {
        return -1;
    }
    return mount_->IsConnected() ? 1 : 0;
}

}  // namespace corvale
