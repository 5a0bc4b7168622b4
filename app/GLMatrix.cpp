/*
 * Loads or multiplies OpenGL's current matrix, so the caller must select the matrix mode first.
 */
#include "app/GLMatrix.h"

#include <GL/glew.h>

void loadGLMatrix(const zq::Mat& m) { glLoadMatrixf(zq::trnMat(zq::resizeMat(4, 4, m)).data); }

void multGLMatrix(const zq::Mat& m) { glMultMatrixf(zq::trnMat(zq::resizeMat(4, 4, m)).data); }

void loadPoseMatrix(const zq::Pose& p) { loadGLMatrix(zq::poseMat(p, 3, 4)); }
