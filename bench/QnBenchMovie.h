// The library as the movie-file workloads run it (QnBenchMfMovie.cpp,
// QnBenchDirectShowMovie.cpp): their input, the clip made at build time
// beside the program, and the library started without a window, with the
// image module and the movie system up for as long as the object lives.
// Says why when the workload cannot run.
#pragma once

#include "Image/QnBaseImage.h"
#include "Movie/QnMovie.h"
#include "QnBench.h"
#include "Quarn.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace QnBench {

class MovieLibrary {
public:
    explicit MovieLibrary(const char *workload) : path_(PathBesideProgram(L"bench-movie.mp4"))
    {
        if (GetFileAttributesW(path_.c_str()) == INVALID_FILE_ATTRIBUTES) {
            std::printf("%s: bench-movie.mp4 is missing beside the program\n", workload);
            return;
        }
        Quarn::SetSkipWindow(1);
        started_ = Quarn::InitLibraryLocked() == 0;
        if (!started_) {
            std::printf("%s: FAILED (the library did not start)\n", workload);
            Quarn::SetSkipWindow(0);
            return;
        }
        Quarn::InitBaseImageModule();
        Quarn::SetupMovieSystem();
    }
    ~MovieLibrary()
    {
        if (!started_) return;
        Quarn::ShutdownMovieSystem();
        Quarn::TermBaseImageModule();
        Quarn::EndLibraryLocked();
        Quarn::SetSkipWindow(0);
    }
    MovieLibrary(const MovieLibrary &) = delete;
    MovieLibrary &operator=(const MovieLibrary &) = delete;
    bool Started() const { return started_; }
    const std::wstring &Path() const { return path_; }

private:
    std::wstring path_;
    bool started_ = false;
};

} // namespace QnBench
