// Curve default values as the scene writes them: single precision, out-of-range values going to the
// infinities as the float conversion rounds them, and the silent write that runs no curve callback.
#pragma once

class NFCurve;

// The value as a curve stores it; beyond the float range the signed infinity, NaN kept.
float ToCurveValue(double value);
// Sets the curve's default value with its notifications held back: no callback runs, no event is left
// pending, and a key-modification bracket of another caller stays as it was. Nothing for null.
void SetCurveDefaultSilently(NFCurve* curve, double value);
