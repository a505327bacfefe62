/*
 * Gives a descriptor one owner at a time: a move leaves -1 behind, and every close goes through
 * Reset, which skips negative values.
 */
#pragma once

#include <utility>

#include <unistd.h>

namespace quorelly {

// A file descriptor closed with its owner.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        // The exchange runs before Reset's body, so a self-move closes nothing and puts the same
        // descriptor back.
        Reset(std::exchange(other.fd_, -1));
        return *this;
    }
    int Get() const { return fd_; }
    void Reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

} // namespace quorelly
