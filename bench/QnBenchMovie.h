// The library as the movie-file workloads run it (QnBenchMfMovie.cpp,
// QnBenchDirectShowMovie.cpp): started without a window, with the image
// module and the movie system up for as long as the object lives.
#pragma once

#include "Image/QnBaseImage.h"
#include "Movie/QnMovie.h"
#include "Quarn.h"

namespace QnBench {

class MovieLibrary {
public:
    MovieLibrary()
    {
        Quarn::SetSkipWindow(1);
        started_ = Quarn::InitLibraryLocked() == 0;
        if (!started_) return;
        Quarn::InitBaseImageModule();
        Quarn::SetupMovieSystem();
    }
    ~MovieLibrary()
    {
        if (started_) {
            Quarn::ShutdownMovieSystem();
            Quarn::TermBaseImageModule();
            Quarn::EndLibraryLocked();
        }
        Quarn::SetSkipWindow(0);
    }
    MovieLibrary(const MovieLibrary &) = delete;
    MovieLibrary &operator=(const MovieLibrary &) = delete;
    bool Started() const { return started_; }

private:
    bool started_ = false;
};

} // namespace QnBench
