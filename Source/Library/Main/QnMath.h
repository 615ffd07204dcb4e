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
// The float form reads Graphics.ViewportYSignFlag; the double form never does.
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

// The math subsystem's only state: the screen size behind the projections'
// default aspect, 0 x 0 until the graphics front end sets it.
struct MathState {
    int32_t projectionScreenWidth;
    int32_t projectionScreenHeight;
};
extern MathState Math;

void SetProjectionScreenSize(int32_t width, int32_t height);

// ---- Integer rectangles (QnMathRect.cpp) --------------------------------------

// Either size pointer may be NULL; the corners are not ordered first.
int GetRectSize(const RECT *rect, int *width, int *height);
int OrderRectCorners(RECT *rect);
// Clamps rect into bounds, which must be ordered; an inverted rect collapses
// to empty rather than being swapped.
int ClampRectInto(RECT *rect, const RECT *bounds);

} // namespace Quarn
