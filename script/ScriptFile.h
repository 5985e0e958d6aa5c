#pragma once

#include "script/ScriptFileCheck.h"

#include <QIODevice>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <functional>

class ScriptModel;
namespace platform {
class Prompts;
}

// Script files (".spt"): the control values in order, four bytes each, least significant byte
// first; no header. A file is checked before it is read (checkScriptFile): one holding a word
// that is no instruction of a script is refused. An empty file reads as one empty line, and 1 to
// 3 bytes after the last whole value are ignored.
namespace script_file {

constexpr const char* SaveTitle = "Save Script File";
constexpr const char* OpenTitle = "Open Script File";
constexpr const char* Filter = "Script Files (*.spt)";
constexpr const char* Suffix = "spt";
// More words than the longest script (64 lines of three values) cannot come from a script.
constexpr int MaxWords = 64 * 3;

// Writes the words beside the old file and renames the new file over it, so a failed save
// leaves the old file as it was. Returns an empty string or the error text (path and reason).
QString writeWords(const QString& path, const QList<quint32>& words);

struct ReadResult {
    int wordsRead = 0;
    QString error; // empty when the file was read to its end or the script was full
};
// Reads an open file in small blocks and feeds every word to the model's reader, stopping when
// the model's store is full or after MaxWords words. `path` names the file in messages.
ReadResult readWords(QIODevice& file, const QString& path, ScriptModel& model);

// "Save Script": asks for a name (".spt" is added to a name without extension), starting in
// `folder`, and writes the script; failures are shown in an error box. Returns the file
// written, empty when cancelled or failed.
QString saveScript(ScriptModel& model, platform::Prompts& prompts, const QString& folder);
// How a file is read.
struct ReadRules {
    EmptyFile emptyFile = EmptyFile::OneEmptyLine;
    // Told ignoredBytesNote when bytes after the last whole control value were ignored.
    std::function<void(const QString&)> note;
};

// "Load Script": asks for a file, starting in `folder`, and reads it (readScriptFile); then the
// memory check and line 1. Returns the file when it was read whole, otherwise empty.
QString loadScript(ScriptModel& model, platform::Prompts& prompts, const QString& folder,
                   const ReadRules& rules = {});

enum class ReadOutcome {
    NotRead,    // the file could not be opened: the script is as it was
    Incomplete, // cleared and read in part (the error was shown); the lines read stay
    Complete,
};
// Opens the file at `path` and only once it is open and has passed checkScriptFile clears the
// script and reads it. Failures and refusals are shown in an error box.
ReadOutcome readScriptFile(ScriptModel& model, platform::Prompts& prompts, const QString& path,
                           const ReadRules& rules = {});

// Before the script is replaced or the program ends: when it has changed since it was last
// loaded, saved, stored or retrieved, or the line on screen holds changes not yet taken into
// it, asks whether to save it (Save Script from `folder`, with the line on screen taken in
// first). True when the caller may go on: nothing changed, the script was saved, or the user
// discarded the changes. False after Cancel, or a save that was cancelled or failed.
bool settleUnsavedChanges(ScriptModel& model, platform::Prompts& prompts, const QString& folder);

constexpr const char* UnsavedQuestion =
    "The script has changed since it was last saved, loaded, stored or retrieved.\n"
    "Save it first?";
// %1: the line number.
constexpr const char* UnsavedLineQuestion =
    "Line %1 on screen has changes that Next, Previous or Insert After has not taken into the "
    "script yet.\nSave the script with them first?";
// The question settleUnsavedChanges asks about `model`.
QString unsavedQuestion(const ScriptModel& model);

} // namespace script_file
