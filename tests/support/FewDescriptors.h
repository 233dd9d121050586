#pragma once
// The process with few file descriptors left, as under a low `ulimit -n`: while it lives,
// the soft limit of open files is lowered to a little above the descriptors open now and
// every free one but `left` is taken (each a descriptor of /dev/null), so that the next
// openings past those few fail with EMFILE. The caller keeps other threads quiet meanwhile.

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace kit::test {

class FewDescriptors {
public:
    explicit FewDescriptors(int left) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lower = saved_;
        lower.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, static_cast<rlim_t>(highestOpen() + 64));
        lowered_ = ::setrlimit(RLIMIT_NOFILE, &lower) == 0;
        for (int fd; lowered_ && (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken_.push_back(fd);
        for (int i = 0; i < left && !taken_.empty(); ++i) {
            ::close(taken_.back());
            taken_.pop_back();
        }
    }
    ~FewDescriptors() {
        for (int fd : taken_) ::close(fd);
        if (lowered_) ::setrlimit(RLIMIT_NOFILE, &saved_);
    }
    FewDescriptors(const FewDescriptors&) = delete;
    FewDescriptors& operator=(const FewDescriptors&) = delete;

    // Whether the limit could be lowered (and the free descriptors taken).
    bool ok() const { return lowered_ && !taken_.empty(); }

private:
    static int highestOpen() {
        int highest = 2;
        if (DIR* dir = ::opendir("/proc/self/fd")) {
            while (const dirent* e = ::readdir(dir)) highest = std::max(highest, std::atoi(e->d_name));
            ::closedir(dir);
        }
        return highest;
    }

    rlimit saved_{};
    bool lowered_ = false;
    std::vector<int> taken_;
};

}  // namespace kit::test
