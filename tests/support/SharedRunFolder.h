#pragma once
// The folder under /run of a daemon that keeps files there by names it was built with, for when it cannot be shown
// a folder of the test's own in that place (PeerProcess::ShowAsRun) and shares the machine's with other processes,
// the test processes running beside this one among them. A folder the tests make carries a mark file of theirs
// that every holder keeps a shared lock on; the last holder out removes mark and folder. A folder that was there
// before is no one's to remove: it stays as found. Nothing in the folder is touched but the mark, the files a
// holder names as its own, and those the daemon's side judges left behind by holders that are gone.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarvo::test {

class SharedRunFolder {
public:
    // The mark of a folder the tests made.
    static const char* const kMark;

    // Whether a file in the folder, by its name, was left there by a holder that is gone, for anyone to remove.
    using LeftBehind = std::function<bool(const std::string& name)>;
    // What a removal of left-overs did: the folders it removed, and those it left, with why; one a line.
    struct CleanUp {
        std::string removed;
        std::string kept;
    };

    explicit SharedRunFolder(std::string path, LeftBehind leftBehind = {})
        : path_(std::move(path)), leftBehind_(std::move(leftBehind)) {}
    SharedRunFolder(const SharedRunFolder&) = delete;
    SharedRunFolder& operator=(const SharedRunFolder&) = delete;
    // Leaves the folder, telling standard error what failed.
    ~SharedRunFolder();

    // Removes what holders that are gone (a run that was killed) left: the folder at path when the tests made it,
    // no one holds it, and nothing is in it but the mark and files left behind; and the folders beside it that
    // processes now gone made it in or moved it to on its way out, when nothing else is in them. Another folder
    // stays as it is.
    static CleanUp RemoveLeftOvers(const std::string& path, const LeftBehind& leftBehind);

    // Holds the folder, made (0700, marked) when missing: empty once held, otherwise why not. Left-overs are
    // removed first; Notes() tells of those that stay.
    std::string Hold();
    const std::string& Notes() const { return notes_; }
    // Removes a file of the holder's own daemon from the held folder, when it is there: empty, or why it stays.
    std::string Remove(const std::string& name);
    // Lets the folder go. The last holder of a folder the tests made removes it with its mark and the files left
    // behind, unless something else is in it. Empty, or what failed and why the folder stays.
    std::string Leave();

private:
    // Makes the folder with its mark already in it and locked, under another name first so no other process can
    // see it unmarked; false, with why empty, when another process made one first.
    bool Make(std::string& why);
    // Whether path still names the held folder and, in a folder the tests made, the mark is still in it.
    bool StillHeld() const;
    void CloseDescriptors();
    // Takes the folder at path for removal: locked exclusively, so no one holds it.
    bool TakeUnheld();
    // Removes the folder taken, with its mark and the files left behind in it; empty when gone, else why it stays.
    std::string RemoveTaken();
    // Removes the files left behind from the folder taken, when nothing else is in it besides the mark.
    std::string RemoveLeftBehind();
    std::string Stays(const std::vector<std::string>& others) const;
    // Removes a folder beside path that a process now gone left, noting in cleanUp what became of it.
    static void RemoveAside(const std::string& aside, const LeftBehind& leftBehind, CleanUp& cleanUp);
    // Moves the folder taken aside and removes it there; puts it back when something else was written into it.
    std::string MoveAsideAndRemove();
    // Puts the folder moved aside to aside back at path, marked again; returns why, with what else failed.
    std::string PutBack(const std::string& aside, const std::string& why);
    // The names in the held folder but the mark's, nullopt when it cannot be read.
    std::optional<std::vector<std::string>> NamesBesideTheMark() const;
    // The folder beside path, with a unique name of the tests' that tells this process, that a folder is made in
    // ("new") or moved to before removal ("gone").
    std::string Aside(const std::string& step) const;

    std::string path_;
    LeftBehind leftBehind_;
    std::string notes_;
    int folder_ = -1;  // the folder held
    int mark_ = -1;    // its mark, locked shared; -1 in a folder that was there before
};

// The names in the folder that a descriptor holds open, "." and ".." left out; nullopt when it cannot be read
// whole.
std::optional<std::vector<std::string>> NamesInFolder(int folder);

}  // namespace tarvo::test
