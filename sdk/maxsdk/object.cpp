/*
 * Defines the defaulted virtual destructors of two host interfaces once.
 */
#include "sdk/maxsdk/object.h"

IObjParam::~IObjParam() = default;
CreateMouseCallBack::~CreateMouseCallBack() = default;
