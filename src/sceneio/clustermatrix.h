// The cluster matrices of a scene file: a matrix put together again from its translation, rotation and
// scaling, as the writers store and the readers rebuild the transforms of clusters and skin deformers.
#pragma once

#include "foundation/matrix.h"
#include "foundation/transformmatrix.h"

namespace zyn {

// The matrix put together again from its translation, rotation (Euler XYZ of the normalised axes) and
// scaling (negated for left-handed axes): no shear is left.
inline NZynMatrix RebuiltMatrix(const NZynMatrix& matrix) {
    double translation[3];
    double rotation[3];
    double scaling[3];
    MatrixGetTranslation(translation, matrix);
    MatrixGetRotation(rotation, matrix);
    MatrixGetScaling(scaling, matrix);
    NZynMatrix rebuilt;
    rebuilt.SetTRS(NZynVector4(translation[0], translation[1], translation[2], 1.0),
                   NZynVector4(rotation[0], rotation[1], rotation[2], 0.0),
                   NZynVector4(scaling[0], scaling[1], scaling[2], 1.0));
    return rebuilt;
}

// The rebuilt matrix times the inverse of the rebuilt link: a cluster transform relative to its link, as the
// writers store it.
inline NZynMatrix RebuiltRelativeTo(const NZynMatrix& matrix, const NZynMatrix& rebuiltLink) {
    NZynMatrix relative = RebuiltMatrix(matrix);
    MatrixMultiplyInverse(relative, rebuiltLink, relative);
    return relative;
}

} // namespace zyn
