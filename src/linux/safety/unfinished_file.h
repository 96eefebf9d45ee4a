// A new file that is made under a temporary name and given its final name only when its data is
// complete: until the run keeps it, a failure or an ending signal removes it, so that nothing
// half written is ever left behind. The backup and the export make theirs through this.
#pragma once

#include <sys/types.h>

#include <string>

namespace torvask {

class UnfinishedFile {
  public:
    UnfinishedFile() = default;
    // Removes the file unless it was kept or removed before.
    ~UnfinishedFile();
    UnfinishedFile(const UnfinishedFile&) = delete;
    UnfinishedFile& operator=(const UnfinishedFile&) = delete;

    // Creates `name` in the folder open as `folderFd` (write-only, O_CREAT | O_EXCL, `mode`);
    // from that moment on an ending signal removes it. The folder stays open until the file is
    // kept or removed. Returns the descriptor, or -1 with errno set (EEXIST: the name is taken;
    // ENAMETOOLONG; EBUSY: another UnfinishedFile holds a file, as only one can at a time).
    int create(int folderFd, const std::string& name, mode_t mode);
    // Removes the file now (it is left under no name).
    void remove();
    // The file is done with: it has its final name (or was unlinked by the caller), and nothing
    // is removed any more.
    void keep();
    bool pending() const { return pending_; }
    // The name given to create (empty before).
    const std::string& name() const { return name_; }

  private:
    int folderFd_ = -1;
    std::string name_;
    bool pending_ = false;
};

}  // namespace torvask
