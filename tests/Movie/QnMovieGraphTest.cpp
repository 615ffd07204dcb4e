// Graphs loaded from a Theora clip inside a started library (software
// renderer, real window, no sound): the file no image reader takes opens as
// a movie of the clip's size, the graph keeps the movie, colour-and-alpha
// frames make the graph half as wide, and deleting the graph deletes its
// movie.

#include "Graphics/QnGraph.h"
#include "Movie/QnMovie.h"
#include "QnGraphicsTestLibrary.h"
#include "Quarn.h"

#include <gtest/gtest.h>

using namespace Quarn;

namespace {

const testing::Environment *const Environment =
    testing::AddGlobalTestEnvironment(new QnTest::SoftwareLibraryEnvironment);

} // namespace

TEST(MovieGraph, AClipLoadsAsAGraphOfItsSize)
{
    struct Case {
        int rightHalfAlpha;
        int width;
    };
    for (const Case &c : {Case{0, 64}, Case{1, 32}}) {
        SCOPED_TRACE(testing::Message() << "right-half alpha " << c.rightHalfAlpha);
        SetMovieRightHalfAlpha(c.rightHalfAlpha);
        const int before = GetAllocationCount();
        const int graph = LoadImageAsGraphW(L"a.ogv", 0);
        SetMovieRightHalfAlpha(0);
        ASSERT_NE(graph, -1);
        int w = 0, h = 0;
        EXPECT_EQ(QueryGraphSize(graph, &w, &h), 0);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, 48);
        const int movie = LookupLoadedGraph(graph)->movie;
        EXPECT_EQ(GetMovieFrameCount(movie), 16);
        EXPECT_EQ(GetMovieRecord(movie)->openParams.colorAndAlphaSideBySide, c.rightHalfAlpha);
        EXPECT_EQ(ReleaseGraph(graph), 0);
        EXPECT_EQ(GetMovieRecord(movie), nullptr);
        EXPECT_EQ(GetAllocationCount(), before);
    }
}
