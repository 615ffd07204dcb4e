// Math: the value types (3D vectors, four-component vectors and planes, 4x4
// matrices, quaternions) in float and double, and the functions over them.
// Vectors are rows multiplied on the left of a matrix (p' = p x M), the
// translation sits in row 3, and the view and projection builders are
// left-handed with right-handed twins ending in RH. Every function has a float
// form and a double form ending in D; functions ending in Into write through
// the result pointer given first, accept that pointer aliasing an input, and
// return 0. The graphics front end, the Direct3D back ends and 3D sound call
// these; the image subsystem uses the integer rectangle functions.
#pragma once

#include <cstdint>

#include <windows.h>

namespace Quarn {

// ---- Types ----------------------------------------------------------------

struct VEC3F {
    float x, y, z;
};
struct VEC3D {
    double x, y, z;
};
// Also a plane: (x, y, z) its unit normal and w the distance term, so that
// dot(normal, p) + w = 0 for a point p on the plane.
struct VEC4F {
    float x, y, z, w;
};
struct VEC4D {
    double x, y, z, w;
};
// Row-major: m[row][column].
struct MAT44F {
    float m[4][4];
};
struct MAT44D {
    double m[4][4];
};
// Vector part first, scalar part last.
struct QUATF {
    float x, y, z, w;
};
struct QUATD {
    double x, y, z, w;
};

// Nearest point of a segment to a point; rate runs 0 at the start to 1 at the end.
struct SEGPOINTNEAREST {
    float distSq;
    float rate;
    VEC3F pos;
};
struct SEGPOINTNEARESTD {
    double distSq;
    double rate;
    VEC3D pos;
};
// Nearest points of two segments.
struct SEGSEGNEAREST {
    float distSq;
    float rate1;
    float rate2;
    VEC3F pos1;
    VEC3F pos2;
};
struct SEGSEGNEARESTD {
    double distSq;
    double rate1;
    double rate2;
    VEC3D pos1;
    VEC3D pos2;
};
// A point against a plane: front is 1 on the normal's side or on the plane.
struct PLANEPOINTNEAREST {
    int32_t front;
    float distSq;
    VEC3F pos;
};
struct PLANEPOINTNEARESTD {
    int32_t front;
    double distSq;
    VEC3D pos;
};

// A segment against a triangle. pos is where the segment's line meets the
// triangle, inside the segment or not; (-1, -1, -1) when the line misses.
struct SEGHIT {
    int32_t hit;
    VEC3F pos;
};
struct SEGHITD {
    int32_t hit;
    VEC3D pos;
};
// Nearest point of a triangle to a point, with its weights for T1, T2, T3.
struct TRIPOINTNEAREST {
    float distSq;
    float w1, w2, w3;
    VEC3F pos;
};
struct TRIPOINTNEARESTD {
    double distSq;
    double w1, w2, w3;
    VEC3D pos;
};
// Nearest points of a segment and a triangle.
struct SEGTRINEAREST {
    float distSq;
    float rate;
    VEC3F segPos;
    float w1, w2, w3;
    VEC3F triPos;
};
struct SEGTRINEARESTD {
    double distSq;
    double rate;
    VEC3D segPos;
    double w1, w2, w3;
    VEC3D triPos;
};

// ---- Vectors (QnMathVector.cpp) ---------------------------------------------

VEC3F UnitVector(float x, float y, float z);
VEC3D UnitVectorD(double x, double y, double z);
float VectorLength(float x, float y, float z);
double VectorLengthD(double x, double y, double z);
float VectorAngleCos(VEC3F a, VEC3F b);
double VectorAngleCosD(VEC3D a, VEC3D b);
float VectorAngle(VEC3F a, VEC3F b);
double VectorAngleD(VEC3D a, VEC3D b);
VEC3F RotateVectorAxisAngle(VEC3F v, VEC3F axis, float angle);
VEC3D RotateVectorAxisAngleD(VEC3D v, VEC3D axis, double angle);

int AddVectorInto(VEC3F *out, const VEC3F *a, const VEC3F *b);
int AddVectorIntoD(VEC3D *out, const VEC3D *a, const VEC3D *b);
int SubVectorInto(VEC3F *out, const VEC3F *a, const VEC3F *b);
int SubVectorIntoD(VEC3D *out, const VEC3D *a, const VEC3D *b);
int MulVectorInto(VEC3F *out, const VEC3F *a, const VEC3F *b);
int MulVectorIntoD(VEC3D *out, const VEC3D *a, const VEC3D *b);
int ScaleVectorInto(VEC3F *out, const VEC3F *in, float scale);
int ScaleVectorIntoD(VEC3D *out, const VEC3D *in, double scale);
float DotVectors(const VEC3F *a, const VEC3F *b);
double DotVectorsD(const VEC3D *a, const VEC3D *b);
int CrossVectorInto(VEC3F *out, const VEC3F *a, const VEC3F *b);
int CrossVectorIntoD(VEC3D *out, const VEC3D *a, const VEC3D *b);
// No length test: the caller passes a non-zero vector.
int NormalizeVectorInto(VEC3F *out, const VEC3F *in);
int NormalizeVectorIntoD(VEC3D *out, const VEC3D *in);
int VectorDoubleToFloat(VEC3F *out, const VEC3D *in);
int VectorFloatToDouble(VEC3D *out, const VEC3F *in);
// X and Y turn the opposite way from MakeRotationXMatrix / MakeRotationYMatrix;
// Z turns the same way as MakeRotationZMatrix.
int RotateVectorXInto(VEC3F *out, const VEC3F *in, double angle);
int RotateVectorXIntoD(VEC3D *out, const VEC3D *in, double angle);
int RotateVectorYInto(VEC3F *out, const VEC3F *in, double angle);
int RotateVectorYIntoD(VEC3D *out, const VEC3D *in, double angle);
int RotateVectorZInto(VEC3F *out, const VEC3F *in, double angle);
int RotateVectorZIntoD(VEC3D *out, const VEC3D *in, double angle);
int TransformPointInto(VEC3F *out, const VEC3F *in, const MAT44F *matrix);
int TransformPointIntoD(VEC3D *out, const VEC3D *in, const MAT44D *matrix);
int TransformDirectionInto(VEC3F *out, const VEC3F *in, const MAT44F *matrix);
int TransformDirectionIntoD(VEC3D *out, const VEC3D *in, const MAT44D *matrix);
int TransformVec4Into(VEC3F *out, float *outW, const VEC3F *in, const float *inW, const MAT44F *matrix);
int TransformVec4IntoD(VEC3D *out, double *outW, const VEC3D *in, const double *inW, const MAT44D *matrix);

// ---- Matrix builders and Euler angles (QnMathMatrix.cpp) ----------------------

int CopyMatrixDoubleToFloat(MAT44F *out, const MAT44D *in);
int CopyMatrixFloatToDouble(MAT44D *out, const MAT44F *in);
int SetIdentityMatrix(MAT44F *out);
int SetIdentityMatrixD(MAT44D *out);
// -1, leaving out untouched, when |determinant| < 1e-7.
int InvertMatrix(MAT44F *out, const MAT44F *in);
int InvertMatrixD(MAT44D *out, const MAT44D *in);
// out = a x b (a applied first). A NULL out writes nothing and returns 0.
int MultiplyMatrices(MAT44F *out, const MAT44F *a, const MAT44F *b);
int MultiplyMatricesD(MAT44D *out, const MAT44D *a, const MAT44D *b);
int TransposeMatrixInto(MAT44F *out, const MAT44F *in);
int TransposeMatrixIntoD(MAT44D *out, const MAT44D *in);
void MakeNormalizedPlane(VEC4F *out, const VEC3F *point, const VEC3F *normal);
void MakeNormalizedPlaneD(VEC4D *out, const VEC3D *point, const VEC3D *normal);

int MakeLookAtMatrix(MAT44F *out, const VEC3F *eye, const VEC3F *target, const VEC3F *up);
int MakeLookAtMatrixD(MAT44D *out, const VEC3D *eye, const VEC3D *target, const VEC3D *up);
int MakeLookAtMatrixRH(MAT44F *out, const VEC3F *eye, const VEC3F *target, const VEC3F *up);
int MakeLookAtMatrixRHD(MAT44D *out, const VEC3D *eye, const VEC3D *target, const VEC3D *up);
int MakeLookAtMatrixFromAngles(MAT44F *out, const VEC3F *eye, double horizontal, double vertical);
int MakeLookAtMatrixFromAnglesD(MAT44D *out, const VEC3D *eye, double horizontal, double vertical);

// Aspect is view height / view width; a negative aspect means the projection
// screen's height / width, or 0.75 while that is unset.
int MakeOrthoMatrix(MAT44F *out, float height, float nearZ, float farZ, float aspect);
int MakeOrthoMatrixD(MAT44D *out, double height, double nearZ, double farZ, double aspect);
int MakeOrthoMatrixRH(MAT44F *out, float height, float nearZ, float farZ, float aspect);
int MakeOrthoMatrixRHD(MAT44D *out, double height, double nearZ, double farZ, double aspect);
int MakePerspectiveMatrix(MAT44F *out, float fovY, float nearZ, float farZ, float aspect);
int MakePerspectiveMatrixD(MAT44D *out, double fovY, double nearZ, double farZ, double aspect);
int MakePerspectiveMatrixRH(MAT44F *out, float fovY, float nearZ, float farZ, float aspect);
int MakePerspectiveMatrixRHD(MAT44D *out, double fovY, double nearZ, double farZ, double aspect);

int MakeRotationXMatrix(MAT44F *out, float angle);
int MakeRotationXMatrixD(MAT44D *out, double angle);
int MakeRotationYMatrix(MAT44F *out, float angle);
int MakeRotationYMatrixD(MAT44D *out, double angle);
int MakeRotationZMatrix(MAT44F *out, float angle);
int MakeRotationZMatrixD(MAT44D *out, double angle);
// The angles always come x, y, z; the name gives the order they apply in.
int MakeRotationXYZMatrix(MAT44F *out, float x, float y, float z);
int MakeRotationXYZMatrixD(MAT44D *out, double x, double y, double z);
int MakeRotationXZYMatrix(MAT44F *out, float x, float y, float z);
int MakeRotationXZYMatrixD(MAT44D *out, double x, double y, double z);
int MakeRotationYXZMatrix(MAT44F *out, float x, float y, float z);
int MakeRotationYXZMatrixD(MAT44D *out, double x, double y, double z);
int MakeRotationYZXMatrix(MAT44F *out, float x, float y, float z);
int MakeRotationYZXMatrixD(MAT44D *out, double x, double y, double z);
int MakeRotationZXYMatrix(MAT44F *out, float x, float y, float z);
int MakeRotationZXYMatrixD(MAT44D *out, double x, double y, double z);
int MakeRotationZYXMatrix(MAT44F *out, float x, float y, float z);
int MakeRotationZYXMatrixD(MAT44D *out, double x, double y, double z);
int MakeScalingMatrix(MAT44F *out, float sx, float sy, float sz);
int MakeScalingMatrixD(MAT44D *out, double sx, double sy, double sz);
int MakeTranslationMatrix(MAT44F *out, float x, float y, float z);
int MakeTranslationMatrixD(MAT44D *out, double x, double y, double z);
// The float form reads GraphicsState.ViewportYSignFlag; the double form never does.
int MakeViewportMatrix(MAT44F *out, float centreX, float centreY, float width, float height);
int MakeViewportMatrixD(MAT44D *out, double centreX, double centreY, double width, double height);

// The matrix comes first; each angle pointer may be NULL. -1 in gimbal lock,
// with the angles written all the same.
int MatrixToEulerXYZ(const MAT44F *matrix, float *x, float *y, float *z);
int MatrixToEulerXYZD(const MAT44D *matrix, double *x, double *y, double *z);
int MatrixToEulerXZY(const MAT44F *matrix, float *x, float *y, float *z);
int MatrixToEulerXZYD(const MAT44D *matrix, double *x, double *y, double *z);
int MatrixToEulerYXZ(const MAT44F *matrix, float *x, float *y, float *z);
int MatrixToEulerYXZD(const MAT44D *matrix, double *x, double *y, double *z);
int MatrixToEulerYZX(const MAT44F *matrix, float *x, float *y, float *z);
int MatrixToEulerYZXD(const MAT44D *matrix, double *x, double *y, double *z);
int MatrixToEulerZXY(const MAT44F *matrix, float *x, float *y, float *z);
int MatrixToEulerZXYD(const MAT44D *matrix, double *x, double *y, double *z);
int MatrixToEulerZYX(const MAT44F *matrix, float *x, float *y, float *z);
int MatrixToEulerZYXD(const MAT44D *matrix, double *x, double *y, double *z);

// ---- Matrices by value, axis rotations and quaternions (QnMathQuaternion.cpp)

MAT44F MatrixIdentity();
MAT44D MatrixIdentityD();
MAT44F MatrixAdd(MAT44F a, MAT44F b);
MAT44D MatrixAddD(MAT44D a, MAT44D b);
MAT44F MatrixProduct(MAT44F a, MAT44F b);
MAT44D MatrixProductD(MAT44D a, MAT44D b);
MAT44F MatrixScaled(MAT44F m, float s);
MAT44D MatrixScaledD(MAT44D m, double s);
MAT44F MatrixTransposed(MAT44F m);
MAT44D MatrixTransposedD(MAT44D m);
// The identity when the matrix cannot be inverted.
MAT44F MatrixInverse(MAT44F m);
MAT44D MatrixInverseD(MAT44D m);
MAT44F MatrixTranslation(VEC3F t);
MAT44D MatrixTranslationD(VEC3D t);
MAT44F MatrixScaling(VEC3F s);
MAT44D MatrixScalingD(VEC3D s);
MAT44F MatrixRotationX(float angle);
MAT44D MatrixRotationXD(double angle);
MAT44F MatrixRotationY(float angle);
MAT44D MatrixRotationYD(double angle);
MAT44F MatrixRotationZ(float angle);
MAT44D MatrixRotationZD(double angle);
// Never fails: a too-short axis is replaced by (-1, -1, -1), not normalised.
MAT44F MatrixRotationAxis(VEC3F axis, float angle);
MAT44D MatrixRotationAxisD(VEC3D axis, double angle);
MAT44F MatrixRotationBetween(VEC3F from, VEC3F to);
MAT44D MatrixRotationBetweenD(VEC3D from, VEC3D to);
MAT44F MatrixRotationPart(MAT44F m);
MAT44D MatrixRotationPartD(MAT44D m);
// Axes as rows 0 to 2 and the position as row 3.
MAT44F MatrixFromAxes(VEC3F xAxis, VEC3F yAxis, VEC3F zAxis, VEC3F position);
MAT44D MatrixFromAxesD(VEC3D xAxis, VEC3D yAxis, VEC3D zAxis, VEC3D position);
// The view-style inverse of MatrixFromAxes for orthonormal axes.
MAT44F MatrixToAxesFrame(VEC3F xAxis, VEC3F yAxis, VEC3F zAxis, VEC3F origin);
MAT44D MatrixToAxesFrameD(VEC3D xAxis, VEC3D yAxis, VEC3D zAxis, VEC3D origin);
VEC3F MatrixColumnLengths(MAT44F m);
VEC3D MatrixColumnLengthsD(MAT44D m);
QUATF MakeAxisAngleQuat(float x, float y, float z, float angle);
QUATD MakeAxisAngleQuatD(double x, double y, double z, double angle);

// ---- Closest points: points, segments, lines, planes (QnMathNearest.cpp) -------

// The point comes first here, last in the distance functions.
VEC3F ClosestPointOnSegment(VEC3F point, VEC3F start, VEC3F end);
VEC3D ClosestPointOnSegmentD(VEC3D point, VEC3D start, VEC3D end);
float SegmentPointDistanceSq(VEC3F start, VEC3F end, VEC3F point);
double SegmentPointDistanceSqD(VEC3D start, VEC3D end, VEC3D point);
float SegmentPointDistance(VEC3F start, VEC3F end, VEC3F point);
double SegmentPointDistanceD(VEC3D start, VEC3D end, VEC3D point);
int NearestSegmentPoint(const VEC3F *start, const VEC3F *end, const VEC3F *point, SEGPOINTNEAREST *result);
int NearestSegmentPointD(const VEC3D *start, const VEC3D *end, const VEC3D *point, SEGPOINTNEARESTD *result);
float SegmentSegmentDistanceSq(VEC3F start1, VEC3F end1, VEC3F start2, VEC3F end2);
double SegmentSegmentDistanceSqD(VEC3D start1, VEC3D end1, VEC3D start2, VEC3D end2);
float SegmentSegmentDistance(VEC3F start1, VEC3F end1, VEC3F start2, VEC3F end2);
double SegmentSegmentDistanceD(VEC3D start1, VEC3D end1, VEC3D start2, VEC3D end2);
int NearestSegmentSegment(const VEC3F *start1, const VEC3F *end1, const VEC3F *start2, const VEC3F *end2, SEGSEGNEAREST *result);
int NearestSegmentSegmentD(const VEC3D *start1, const VEC3D *end1, const VEC3D *start2, const VEC3D *end2, SEGSEGNEARESTD *result);
// Lines must not be parallel; either rate pointer may be NULL.
int LineLineClosestRates(VEC3F direction1, VEC3F point1, float *rate1, VEC3F direction2, VEC3F point2, float *rate2);
int LineLineClosestRatesD(VEC3D direction1, VEC3D point1, double *rate1, VEC3D direction2, VEC3D point2, double *rate2);
// Planes dot(n, p) = d. The direction is written even when the planes are
// parallel (-1); the point only on success.
int PlanePlaneIntersectLine(VEC3F normal1, float d1, VEC3F normal2, float d2, VEC3F *direction, VEC3F *point);
int PlanePlaneIntersectLineD(VEC3D normal1, double d1, VEC3D normal2, double d2, VEC3D *direction, VEC3D *point);
int NearestPlanePoint(const VEC3F *planePoint, const VEC3F *normal, const VEC3F *point, PLANEPOINTNEAREST *result);
int NearestPlanePointD(const VEC3D *planePoint, const VEC3D *normal, const VEC3D *point, PLANEPOINTNEARESTD *result);
float PlanePointDistance(VEC3F planePoint, VEC3F normal, VEC3F point);
double PlanePointDistanceD(VEC3D planePoint, VEC3D normal, VEC3D point);
VEC3F ClosestPointOnPlane(VEC3F planePoint, VEC3F normal, VEC3F point);
VEC3D ClosestPointOnPlaneD(VEC3D planePoint, VEC3D normal, VEC3D point);

// ---- Triangle queries (QnMathTriangle.cpp) ------------------------------------

// Weights of the point's projection onto the triangle's plane; a degenerate
// triangle gives non-finite weights.
void TriangleWeights(VEC3F t1, VEC3F t2, VEC3F t3, VEC3F point, float *w1, float *w2, float *w3);
void TriangleWeightsD(VEC3D t1, VEC3D t2, VEC3D t3, VEC3D point, double *w1, double *w2, double *w3);
void TriangleWeightsRef(const VEC3F *t1, const VEC3F *t2, const VEC3F *t3, const VEC3F *point, float *w1, float *w2, float *w3);
void TriangleWeightsRefD(const VEC3D *t1, const VEC3D *t2, const VEC3D *t3, const VEC3D *point, double *w1, double *w2, double *w3);
// The point comes first here, last in the distance functions.
VEC3F ClosestPointOnTriangle(VEC3F point, VEC3F t1, VEC3F t2, VEC3F t3);
VEC3D ClosestPointOnTriangleD(VEC3D point, VEC3D t1, VEC3D t2, VEC3D t3);
float TrianglePointDistanceSq(VEC3F t1, VEC3F t2, VEC3F t3, VEC3F point);
double TrianglePointDistanceSqD(VEC3D t1, VEC3D t2, VEC3D t3, VEC3D point);
float TrianglePointDistance(VEC3F t1, VEC3F t2, VEC3F t3, VEC3F point);
double TrianglePointDistanceD(VEC3D t1, VEC3D t2, VEC3D t3, VEC3D point);
int NearestTrianglePoint(const VEC3F *t1, const VEC3F *t2, const VEC3F *t3, const VEC3F *point, TRIPOINTNEAREST *result);
int NearestTrianglePointD(const VEC3D *t1, const VEC3D *t2, const VEC3D *t3, const VEC3D *point, TRIPOINTNEARESTD *result);
// Either face counts. The Ex form writes pos's weights to each non-NULL
// pointer whenever the line meets the triangle, hit or not.
SEGHIT IntersectSegmentTriangle(VEC3F start, VEC3F end, VEC3F t1, VEC3F t2, VEC3F t3);
SEGHITD IntersectSegmentTriangleD(VEC3D start, VEC3D end, VEC3D t1, VEC3D t2, VEC3D t3);
SEGHIT IntersectSegmentTriangleEx(VEC3F start, VEC3F end, VEC3F t1, VEC3F t2, VEC3F t3, float *w1, float *w2, float *w3);
SEGHITD IntersectSegmentTriangleExD(VEC3D start, VEC3D end, VEC3D t1, VEC3D t2, VEC3D t3, double *w1, double *w2, double *w3);
float SegmentTriangleDistanceSq(VEC3F start, VEC3F end, VEC3F t1, VEC3F t2, VEC3F t3);
double SegmentTriangleDistanceSqD(VEC3D start, VEC3D end, VEC3D t1, VEC3D t2, VEC3D t3);
float SegmentTriangleDistance(VEC3F start, VEC3F end, VEC3F t1, VEC3F t2, VEC3F t3);
double SegmentTriangleDistanceD(VEC3D start, VEC3D end, VEC3D t1, VEC3D t2, VEC3D t3);
int NearestSegmentTriangle(const VEC3F *start, const VEC3F *end, const VEC3F *t1, const VEC3F *t2, const VEC3F *t3, SEGTRINEAREST *result);
int NearestSegmentTriangleD(const VEC3D *start, const VEC3D *end, const VEC3D *t1, const VEC3D *t2, const VEC3D *t3, SEGTRINEARESTD *result);
// 0 as soon as an edge of one comes within 1e-7 (squared) of the other.
float TriangleTriangleDistanceSq(VEC3F a1, VEC3F a2, VEC3F a3, VEC3F b1, VEC3F b2, VEC3F b3);
double TriangleTriangleDistanceSqD(VEC3D a1, VEC3D a2, VEC3D a3, VEC3D b1, VEC3D b2, VEC3D b3);
float TriangleTriangleDistance(VEC3F a1, VEC3F a2, VEC3F a3, VEC3F b1, VEC3F b2, VEC3F b3);
double TriangleTriangleDistanceD(VEC3D a1, VEC3D a2, VEC3D a3, VEC3D b1, VEC3D b2, VEC3D b3);

// ---- Hit checks (QnMathHit.cpp) -------------------------------------------------

// Touching hits for the sphere tests (>=) but not for the capsule tests (>).
int TestSphereSphere(VEC3F center1, float radius1, VEC3F center2, float radius2);
int TestSphereSphereD(VEC3D center1, double radius1, VEC3D center2, double radius2);
int TestSphereCapsule(VEC3F center, float radius1, VEC3F start, VEC3F end, float radius2);
int TestSphereCapsuleD(VEC3D center, double radius1, VEC3D start, VEC3D end, double radius2);
int TestSegmentSphere(VEC3F start, VEC3F end, VEC3F center, float radius);
int TestSegmentSphereD(VEC3D start, VEC3D end, VEC3D center, double radius);
int TestSphereTriangle(VEC3F center, float radius, VEC3F t1, VEC3F t2, VEC3F t3);
int TestSphereTriangleD(VEC3D center, double radius, VEC3D t1, VEC3D t2, VEC3D t3);
int TestCapsuleCapsule(VEC3F start1, VEC3F end1, float radius1, VEC3F start2, VEC3F end2, float radius2);
int TestCapsuleCapsuleD(VEC3D start1, VEC3D end1, double radius1, VEC3D start2, VEC3D end2, double radius2);
int TestCapsuleTriangle(VEC3F start, VEC3F end, float radius, VEC3F t1, VEC3F t2, VEC3F t3);
int TestCapsuleTriangleD(VEC3D start, VEC3D end, double radius, VEC3D t1, VEC3D t2, VEC3D t3);
// The crossing of the box surface nearest the start. A segment wholly inside
// gives hit 0 with pos = start; one that misses gives pos (-1, -1, -1).
SEGHIT TestSegmentBox(VEC3F start, VEC3F end, VEC3F corner1, VEC3F corner2);
SEGHITD TestSegmentBoxD(VEC3D start, VEC3D end, VEC3D corner1, VEC3D corner2);
// Coplanar triangles never hit.
int TestTriangleTriangle(VEC3F a1, VEC3F a2, VEC3F a3, VEC3F b1, VEC3F b2, VEC3F b3);
int TestTriangleTriangleD(VEC3D a1, VEC3D a2, VEC3D a3, VEC3D b1, VEC3D b2, VEC3D b3);
// Only x and y are read.
int TestTriangleTriangleXY(VEC3F a1, VEC3F a2, VEC3F a3, VEC3F b1, VEC3F b2, VEC3F b3);
int TestTriangleTriangleXYD(VEC3D a1, VEC3D a2, VEC3D a3, VEC3D b1, VEC3D b2, VEC3D b3);

// ---- Integer rectangles (QnMathRect.cpp) --------------------------------------

// Either size pointer may be NULL; the corners are not ordered first.
int GetRectSize(const RECT *rect, int *width, int *height);
int OrderRectCorners(RECT *rect);
// Clamps rect into bounds, which must be ordered; an inverted rect collapses
// to empty rather than being swapped.
int ClampRectInto(RECT *rect, const RECT *bounds);

} // namespace Quarn
