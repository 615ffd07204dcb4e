// The four matrices of the 3D pipeline (world, view, projection, viewport),
// the matrices derived from them, the 2D and texture transforms, and the
// conversions between model space, view space and screen pixels. The camera
// ends in these setters; the back ends read the float copies and the sent
// flags in their draw preambles; programs call the conversions directly.
//
// A setter flushes the back end's vertex batch first, so that batched
// vertices keep the matrices they were issued under, then stores both twins,
// refreshes the derived matrices at once and sends the float copy while a
// hardware back end runs. The two inverses are made only when a conversion
// from the screen first needs them.

#include "Graphics/QnGraphics3D.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsState.h"
#include "Math/QnMathCore.h"

namespace Quarn {

namespace {

TransformsRecord &T3() { return GraphicsState.transforms; }

void StorePair(MatrixPair &pair, const MAT44D &m)
{
    pair.d = m;
    CopyMatrixDoubleToFloat(&pair.f, &m);
}
void StorePair(MatrixPair &pair, const MAT44F &m)
{
    pair.f = m;
    CopyMatrixFloatToDouble(&pair.d, &m);
}

// Which of the four matrices a setter writes, and how it reaches the device.
enum class Slot { World, View, Viewport, Projection };

// The shadow maps' projections follow the frame the world matrix gives;
// without a map in use they are the same in every frame.
void RefreshShadowFrame()
{
    if (GraphicsState.shadowMapSlotCount > 0) G_Hw_UpdateShadowMapMatrices();
}

// A new view ends a shape's local frame: the shadow maps' projections start
// from the world again.
void LeaveLocalFrame(TransformsRecord &t)
{
    if (!t.localFrame) return;
    t.localFrame = 0;
    RefreshShadowFrame();
}

template <typename M> int AssignMatrix(Slot slot, const M &m)
{
    TransformsRecord &t = T3();
    G_Hw_FlushVertexBatch(0);
    MatrixPair &pair = slot == Slot::World ? t.world : slot == Slot::View ? t.view
                     : slot == Slot::Viewport ? t.viewport : t.projection;
    StorePair(pair, m);
    if (slot == Slot::View) LeaveLocalFrame(t);
    t.blendValid = 0;
    RefreshDerivedMatrices();
    if (!GraphicsState.hardware) return 0;
    switch (slot) {
    case Slot::World:
        G_Hw_RefreshWorldMatrix(&t.world.f);
        t.worldSent = 1;
        break;
    case Slot::View:
        G_Hw_RefreshViewMatrix(&t.view.f);
        t.viewSent = 1;
        break;
    case Slot::Viewport:
        // The device projection is projection x viewport x inverse area
        // viewport: a new viewport leaves it stale until the next 3D draw
        // sends it again.
        G_Hw_ApplyProjectionSetting(&t.viewport.f);
        t.projectionSent = 0;
        t.state3DSent = 0;
        break;
    case Slot::Projection:
        G_Hw_FlushVertexBatch(0);
        t.state2DSent = 0;
        t.projectionSent = 1;
        G_Hw_RefreshProjectionMatrix(&t.projection.f);
        break;
    }
    return 0;
}

// The lazily computed inverses; false when the matrix cannot be inverted.
bool EnsureInverseBlend()
{
    TransformsRecord &t = T3();
    if (t.inverseBlendValid) return true;
    if (InvertMatrixD(&t.inverseBlend.d, &t.blend.d) != 0) return false;
    CopyMatrixDoubleToFloat(&t.inverseBlend.f, &t.inverseBlend.d);
    t.inverseBlendValid = 1;
    return true;
}

bool EnsureInverseProjViewport()
{
    TransformsRecord &t = T3();
    if (t.inverseProjViewportValid) return true;
    const MAT44D projViewport = ProductOf<double>(t.projection.d, t.viewport.d);
    if (InvertMatrixD(&t.inverseProjViewport, &projViewport) != 0) return false;
    t.inverseProjViewportValid = 1;
    return true;
}

template <typename T> Vec4Of<T> Homogeneous(const Vec3Of<T> &p, const Mat44Of<T> &m)
{
    Vec4Of<T> r;
    r.x = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
    r.y = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1];
    r.z = p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2];
    r.w = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
    return r;
}

template <typename T> Vec3Of<T> Failed() { return {T(-1), T(-1), T(-1)}; }

// (p, 1) x m divided by w; false, writing nothing, when w is 0.
template <typename T> bool Project(const Vec3Of<T> &p, const Mat44Of<T> &m, Vec3Of<T> *out)
{
    const Vec4Of<T> h = Homogeneous<T>(p, m);
    if (h.w == T(0)) return false;
    *out = {h.x / h.w, h.y / h.w, h.z / h.w};
    return true;
}

template <typename T> Vec3Of<T> ScreenToWorldT(const Vec3Of<T> &screen)
{
    Vec3Of<T> r;
    if (!EnsureInverseBlend() || !Project<T>(screen, Pick<T>(T3().inverseBlend), &r)) return Failed<T>();
    return r;
}

template <typename T> Vec3Of<T> WorldToScreenT(const Vec3Of<T> &point)
{
    Vec3Of<T> r;
    if (!Project<T>(point, Pick<T>(T3().blend), &r)) return Failed<T>();
    return r;
}

template <typename T> int ProjectToScreenXYT(const Vec3Of<T> *point, T *x, T *y)
{
    Vec3Of<T> r;
    if (point == nullptr || !Project<T>(*point, Pick<T>(T3().blend), &r) || r.z < T(0)) return -1;
    if (x != nullptr) *x = r.x;
    if (y != nullptr) *y = r.y;
    return 0;
}

template <typename T> Vec3Of<T> WorldToViewT(const Vec3Of<T> &point)
{
    const Vec4Of<T> h = Homogeneous<T>(point, Pick<T>(T3().view));
    return {h.x, h.y, h.z};
}

VEC3F Narrow(const VEC3D &v) { return {float(v.x), float(v.y), float(v.z)}; }
VEC3D Widen(const VEC3F &v) { return {v.x, v.y, v.z}; }

} // namespace

void RefreshDerivedMatrices()
{
    TransformsRecord &t = T3();
    if (t.blendValid) return;
    t.worldView = ProductOf<double>(t.world.d, t.view.d);
    t.viewProjViewport = ProductOf<double>(ProductOf<double>(t.view.d, t.projection.d), t.viewport.d);
    StorePair(t.blend, ProductOf<double>(t.world.d, t.viewProjViewport));
    MAT44D billboard;
    SetZeroMatrix<double>(&billboard);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) billboard.m[r][c] = t.view.d.m[c][r];
    StorePair(t.billboard, billboard);
    t.inverseBlendValid = 0;
    t.blendValid = 1;
    t.inverseProjViewportValid = 0;
    RebuildViewVolume();
}

int AssignWorldMatrixF(MAT44F matrix) { return AssignMatrix(Slot::World, matrix); }
int AssignWorldMatrixD(MAT44D matrix) { return AssignMatrix(Slot::World, matrix); }
int AssignViewMatrixF(MAT44F matrix) { return AssignMatrix(Slot::View, matrix); }
int AssignViewMatrixD(MAT44D matrix) { return AssignMatrix(Slot::View, matrix); }
int AssignViewportMatrixF(MAT44F matrix) { return AssignMatrix(Slot::Viewport, matrix); }
int AssignViewportMatrixD(MAT44D matrix) { return AssignMatrix(Slot::Viewport, matrix); }
int AssignProjectionMatrixD(MAT44D matrix) { return AssignMatrix(Slot::Projection, matrix); }

int SendWorldMatrixDirect(MAT44F matrix)
{
    G_Hw_ApplyWorldMatrix(&matrix);
    T3().worldSent = 0;
    T3().state3DSent = 0;
    return 0;
}

int SendTextureTransformDirect(int use, MAT44F matrix, int stage)
{
    G_Hw_ApplyTextureTransform(use, &matrix, stage);
    T3().textureTransformSent = 0;
    T3().state3DSent = 0;
    return 0;
}

namespace {
template <typename M> int StoreTransform2D(const M &matrix, int on)
{
    G_Hw_FlushVertexBatch(0);
    T3().transform2DOn = on;
    StorePair(T3().transform2D, matrix);
    T3().state2DSent = 0;
    return 0;
}
} // namespace

int SetTransform2D(MAT44F matrix) { return StoreTransform2D(matrix, 1); }
int SetTransform2DD(MAT44D matrix) { return StoreTransform2D(matrix, 1); }
int ResetTransform2D() { return StoreTransform2D(IdentityOf<double>(), 0); }

int SetTextureTransform(float translateU, float translateV, float scaleU, float scaleV, float centreU,
                        float centreV, float angle)
{
    TransformsRecord &t = T3();
    MAT44F m = IdentityOf<float>(), step;
    int used = 0;
    if (angle != 0.0f) {
        MAT44F rotate, back;
        MakeTranslationMatrix(&m, -centreU, -centreV, 0.0f);
        MakeRotationZMatrix(&rotate, angle);
        MakeTranslationMatrix(&back, centreU, centreV, 0.0f);
        m = ProductOf<float>(ProductOf<float>(m, rotate), back);
        used = 1;
    }
    if (translateU != 0.0f || translateV != 0.0f) {
        MakeTranslationMatrix(&step, translateU, translateV, 0.0f);
        m = ProductOf<float>(m, step);
        used = 1;
    }
    if (scaleU != 1.0f || scaleV != 1.0f) {
        MakeScalingMatrix(&step, scaleU, scaleV, 1.0f);
        m = ProductOf<float>(m, step);
        used = 1;
    }
    if (used == 0 && t.textureTransformOn == 0) return 0;
    t.textureTransformOn = used;
    t.textureTransform = m;
    if (GraphicsState.hardware) {
        G_Hw_ApplyTextureTransform(used, &t.textureTransform, -1);
        t.textureTransformSent = 1;
    }
    return 0;
}

int SetTextureTransformMatrix(MAT44F matrix)
{
    TransformsRecord &t = T3();
    t.textureTransformOn = 1;
    t.textureTransform = matrix;
    if (GraphicsState.hardware) {
        G_Hw_ApplyTextureTransform(1, &t.textureTransform, -1);
        t.textureTransformSent = 1;
    }
    return 0;
}

int ResetTextureTransform() { return SetTextureTransform(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f); }

int BeginLocalViewFrame(MAT44D *save, double x, double y, double z)
{
    TransformsRecord &t = T3();
    save[0] = t.world.d;
    save[1] = t.view.d;
    MAT44D shift;
    MakeTranslationMatrixD(&shift, x, y, z);
    // Inside another local frame the view is already in the world matrix,
    // and the world is still reached through the inverse of that frame's view.
    const bool nested = t.localFrame != 0;
    const MAT44D outerInverse = t.localFrameInverseView;
    AssignWorldMatrixD(ProductOf<double>(shift, t.worldView));
    AssignViewMatrixD(IdentityOf<double>());
    if (nested)
        t.localFrameInverseView = outerInverse;
    else if (InvertMatrixD(&t.localFrameInverseView, &save[1]) != 0)
        return 0;
    t.localFrame = 1;
    RefreshShadowFrame();
    return 0;
}

VEC3F ScreenToWorld(VEC3F screen) { return ScreenToWorldT<float>(screen); }
VEC3D ScreenToWorldD(VEC3D screen) { return ScreenToWorldT<double>(screen); }

VEC3D ScreenToWorldZLinearD(VEC3D screen)
{
    if (!EnsureInverseBlend() || !EnsureInverseProjViewport()) return Failed<double>();
    const MAT44D &q = T3().inverseProjViewport;
    const CameraStateRecord &camera = GraphicsState.cameraState;
    const double range = camera.farZ - camera.nearZ;
    const double tolerance = range / 100000.0;
    const double goal = camera.nearZ + range * screen.z;
    const double nb = screen.x * q.m[0][2] + screen.y * q.m[1][2] + q.m[3][2];
    const double db = screen.x * q.m[0][3] + screen.y * q.m[1][3] + q.m[3][3];
    // The view depth is monotonic in the device depth t, so halve [0, 1]
    // until the depth is within the tolerance of the goal.
    double lo = 0.0, hi = 1.0, t = 0.5;
    for (int round = 0; round < 20; ++round) {
        const double depth = (q.m[2][2] * t + nb) / (q.m[2][3] * t + db);
        if (depth > goal) hi = t;
        else lo = t;
        if ((depth < goal ? goal - depth : depth - goal) < tolerance) break;
        t = (lo + hi) / 2.0;
    }
    return ScreenToWorldD({screen.x, screen.y, t});
}

VEC3F ScreenToWorldZLinear(VEC3F screen) { return Narrow(ScreenToWorldZLinearD(Widen(screen))); }

VEC3F WorldToScreen(VEC3F point) { return WorldToScreenT<float>(point); }
VEC3D WorldToScreenD(VEC3D point) { return WorldToScreenT<double>(point); }
VEC4F WorldToScreenHomogeneous(VEC3F point) { return Homogeneous<float>(point, T3().blend.f); }
VEC4D WorldToScreenHomogeneousD(VEC3D point) { return Homogeneous<double>(point, T3().blend.d); }
VEC3F WorldToView(VEC3F point) { return WorldToViewT<float>(point); }
VEC3D WorldToViewD(VEC3D point) { return WorldToViewT<double>(point); }
int ProjectToScreenXY(const VEC3F *point, float *x, float *y) { return ProjectToScreenXYT<float>(point, x, y); }
int ProjectToScreenXYD(const VEC3D *point, double *x, double *y) { return ProjectToScreenXYT<double>(point, x, y); }

MAT44F QueryWorldTransform() { return T3().world.f; }
MAT44D QueryWorldTransformD() { return T3().world.d; }
MAT44F QueryViewTransform()
{
    MAT44F view;
    CopyMatrixDoubleToFloat(&view, &T3().view.d);
    return view;
}
MAT44D QueryViewTransformD() { return T3().view.d; }
MAT44F QueryProjectionTransform() { return T3().projection.f; }
MAT44D QueryProjectionTransformD() { return T3().projection.d; }
MAT44F QueryViewportTransform() { return T3().viewport.f; }
MAT44D QueryViewportTransformD() { return T3().viewport.d; }
MAT44F QueryAreaViewportTransform() { return T3().areaViewport.f; }
MAT44D QueryAreaViewportTransformD() { return T3().areaViewport.d; }

MAT44F ComputeDrawProjection()
{
    const TransformsRecord &t = GraphicsState.transforms;
    MAT44F m;
    if (t.transform2DOn) {
        MultiplyMatrices(&m, &t.transform2D.f, &t.inverseAreaViewport.f);
    } else {
        MultiplyMatrices(&m, &t.projection.f, &t.viewport.f);
        MultiplyMatrices(&m, &m, &t.inverseAreaViewport.f);
    }
    return m;
}

} // namespace Quarn
