// The NURBS surface the side-format writer tests write: open in U, periodic in V, with knots no evaluator
// needs to normalise and points that are not all in one plane.
#pragma once

#include "attributes/nurb.h"
#include "scene/objectmanager.h"

namespace zyn::zyntest {

// A 4 x 3 surface of orders 4 and 3, open in U and periodic in V, stepped 2 by 5; 12 control points.
inline NZynNurb* OpenPeriodicSurface(NZynObjectManager& manager) {
    NZynNurb* nurb = manager.CreateNurb();
    nurb->SetOrder(4, 3);
    if (!nurb->InitControlPoints(4, NurbFormOpen, 3, NurbFormPeriodic)) {
        return nurb;
    }
    nurb->SetStep(2, 5);
    for (int i = 0; i < nurb->GetControlPointsCount(); ++i) {
        nurb->GetControlPoints()[i] = NZynVector4(i % 4, i / 4, (i * 7) % 3, 1);
    }
    for (int k = 0; k < nurb->GetUKnotVectorLength(); ++k) {
        nurb->GetUKnotVector()[k] = 0.5 * k;
    }
    for (int k = 0; k < nurb->GetVKnotVectorLength(); ++k) {
        nurb->GetVKnotVector()[k] = 100.0 + k;
    }
    for (int k = 0; k < 4; ++k) {
        nurb->GetUMultiplicityVector()[k] = 1;
    }
    for (int k = 0; k < 3; ++k) {
        nurb->GetVMultiplicityVector()[k] = 1;
    }
    return nurb;
}

} // namespace zyn::zyntest
