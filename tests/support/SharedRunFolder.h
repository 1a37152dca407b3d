#pragma once
// The folder under /run of a daemon that keeps files there by names it was built with, for when it cannot be shown
// a folder of the test's own in that place (PeerProcess::ShowAsRun) and shares the machine's with other processes,
// the test processes running beside this one among them. A folder the tests make carries a mark file of theirs
// that every holder keeps a shared lock on; the last holder out removes mark and folder. A folder that was there
// before is no one's to remove: it stays as found. Nothing in the folder is touched but the mark and the files a
// holder names as its own.

#include <string>
#include <utility>

namespace tarvo::test {

class SharedRunFolder {
public:
    // The mark of a folder the tests made.
    static const char* const kMark;

    explicit SharedRunFolder(std::string path) : path_(std::move(path)) {}
    SharedRunFolder(const SharedRunFolder&) = delete;
    SharedRunFolder& operator=(const SharedRunFolder&) = delete;
    ~SharedRunFolder() { Leave(); }

    // Holds the folder, made (0700, marked) when missing: empty once held, otherwise why not.
    std::string Hold();
    // Removes a file of the holder's own daemon from the held folder, when it is there.
    void Remove(const std::string& name);
    // Lets the folder go. The last holder of a folder the tests made removes it with its mark, unless something
    // else was left in it.
    void Leave();

private:
    // Makes the folder with its mark already in it and locked, under another name first so no other process can
    // see it unmarked; false, with why empty, when another process made one first.
    bool Make(std::string& why);
    // Whether path still names the held folder and, in a folder the tests made, the mark is still in it.
    bool StillHeld() const;
    bool OnlyTheMarkIn() const;
    // The folder beside path, with a unique name of the tests, that a folder is made in or moved to before removal.
    std::string Aside(const std::string& what) const;

    std::string path_;
    int folder_ = -1;  // the folder held
    int mark_ = -1;    // its mark, locked shared; -1 in a folder that was there before
};

}  // namespace tarvo::test
