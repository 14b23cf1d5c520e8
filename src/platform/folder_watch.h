// A watch on one folder that tells when a wanted name arrives in it, so that
// the pause between two passes can end as soon as there is work.
#pragma once

#include <string>

#include "platform/os.h"

class FolderWatch {
  public:
    constexpr FolderWatch() = default;
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Starts watching `folder` (empty: the working directory) for names that
    // `wanted` accepts. When no watch can be had now (no inotify, the
    // system's watch limit, a missing folder) nothing changes and a later
    // call tries again; one system call each time.
    void watch(const std::string& folder, NameFilter wanted);

    bool watching() const { return watched_ >= 0; }

    // Readable when something has arrived; -1 while not watching.
    int descriptor() const { return watching() ? fd_ : -1; }

    // Takes what has arrived, without waiting. True when a wanted name was
    // created, moved in, or written and closed. Directories and other names
    // never count. A folder removed, moved away or unmounted ends the watch
    // (the next watch() takes up whatever then has the name). When the
    // kernel's queue overflowed, names may have been missed: the passes
    // that run once a second still find them, so that is no arrival either.
    bool take_arrivals();

    // How many times take_arrivals() has reported an arrival.
    unsigned long wakes() const { return wakes_; }

  private:
    void stop();

    int fd_ = -1;
    int watched_ = -1;
    NameFilter wanted_ = nullptr;
    unsigned long wakes_ = 0;
};
