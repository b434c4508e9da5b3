// The layered surface BSDF: an optional dielectric coat over a mix of metal, dielectric specular
// over a Lambertian base, and rough transmission (solid interface or thin-walled slab). GGX lobes
// with height-correlated Smith masking, sampled by visible normals; single-scattering energy loss
// is put back with the GGX energy tables in gLut.
// Needs pt_bindings.glsl, pt_frame.glsl, pt_hit.glsl (matParam) and the constant kFeatures.
#ifndef QUORIN_PT_BSDF_GLSL
#define QUORIN_PT_BSDF_GLSL

const uint kLobeCoat = 0u;
const uint kLobeSpecular = 1u;
const uint kLobeTransmission = 2u;
const uint kLobeDiffuse = 3u;

struct BsdfContext {
    Frame base;
    Frame coat;
    vec3 ngF;
    vec3 wo;
    bool thin;
    bool inside;  // leaving a solid dielectric

    bool hasDielectric;
    float coatWeight;
    vec3 coatTint;
    float coatAlpha;
    float coatIor;
    float coatComp;
    float coatAlbedo;
    float coatCosT;
    vec3 darkening;
    float metal;
    float specWeight;
    vec3 metalF0;
    vec3 metalEdgeTint;
    vec3 metalComp;
    float alpha;
    float eta;
    float dielComp;
    float transComp;
    float thinComp;
    vec3 specTint;
    float transmission;
    vec3 transTint;
    vec3 baseAlbedo;
    float specAlbedo;
    vec3 emission;
    vec3 absorption;
    float pCoat;
    float pSpec;
    float pTrans;
    float pDiff;
};

struct BsdfSample {
    vec3 wi;
    vec3 weight;  // f / pdf
    float pdf;
    uint lobe;
    bool ok;
};

vec3 matColour(uint first) {
    return vec3(matParam[first], matParam[first + 1u], matParam[first + 2u]);
}

// ---- GGX energy tables ----

float lutCell(uint base, float x, float y) {
    x = clamp(x, 0.0, kLutLastCell);
    y = clamp(y, 0.0, kLutLastCell);
    uint xi = min(uint(floor(x)), kLutCells - 2u);
    uint yi = min(uint(floor(y)), kLutCells - 2u);
    float fx = x - float(xi), fy = y - float(yi);
    uint i = base + yi * kLutCells + xi;
    float v00 = gLut[i], v01 = gLut[i + 1u], v10 = gLut[i + kLutCells], v11 = gLut[i + (kLutCells + 1u)];
    return mix(mix(v00, v01, fx), mix(v10, v11, fx), fy);
}

float lutEss(float mu, float rho) {
    return lutCell(kLutTable0, sqrt(clamp(mu, 0.0, 1.0)) * kLutLastCell, clamp(rho, 0.0, 1.0) * kLutLastCell);
}

float lutSpec(float mu, float rho, float f0) {
    float f = clamp(sqrt(clamp(f0, 0.0, 1.0)), 0.0, 1.0) * kLutLastSlice;
    uint s = min(uint(floor(f)), kLutSlices - 2u);
    float x = sqrt(clamp(mu, 0.0, 1.0)) * kLutLastCell, y = clamp(rho, 0.0, 1.0) * kLutLastCell;
    float a = lutCell(kLutTable1 + s * kLutSliceFloats, x, y);
    float b = lutCell(kLutTable1 + (s + 1u) * kLutSliceFloats, x, y);
    return mix(a, b, f - float(s));
}

float lutGlass(float mu, float rho, float eta) {
    uint base = eta >= 1.0 ? kLutTable2 : kLutTable3;
    float f = clamp((abs(eta - 1.0) / (eta + 1.0) - kLutGlassSliceMin) * kLutGlassSliceScale, 0.0, 1.0) * kLutLastSlice;
    uint s = min(uint(floor(f)), kLutSlices - 2u);
    float m = clamp(mu, 0.0, 1.0);
    float y = clamp(rho, 0.0, 1.0) * kLutLastCell;
    float v[2];
    for (uint k = 0u; k < 2u; ++k) {
        uint slice = s + k;
        float x;
        if (eta >= 1.0) {
            x = sqrt(m) * kLutLastCell;
        } else {
            // Leaving: the cosine axis is split at the slice's critical angle.
            float xs = mix(kLutGlassSliceMin, kLutGlassSliceMax, float(slice) / kLutLastSlice);
            float etaS = (1.0 + xs) / (1.0 - xs);
            float cc = sqrt(max(0.0, 1.0 - 1.0 / (etaS * etaS)));
            const float critical = float(kLutCriticalCell);
            x = m <= cc ? critical * m / cc : critical + (kLutLastCell - critical) * (m - cc) / max(1.0 - cc, 1e-6);
        }
        v[k] = lutCell(base + slice * kLutSliceFloats, x, y);
    }
    return mix(v[0], v[1], f - float(s));
}

// ---- Fresnel and GGX ----

// Exact unpolarized dielectric Fresnel; n = transmitted over incident index.
float fresnelDielectric(float mu, float n) {
    float sin2t = (1.0 - mu * mu) / (n * n);
    if (sin2t >= 1.0) return 1.0;
    float cosT = sqrt(1.0 - sin2t);
    float rs = (mu - n * cosT) / (mu + n * cosT);
    float rp = (n * mu - cosT) / (n * mu + cosT);
    return 0.5 * (rs * rs + rp * rp);
}

// F82-tint metal Fresnel: Schlick with a dip near 82 degrees so that F(1/7) = tint x Schlick.
vec3 fresnelF82(vec3 f0, vec3 tint, float mu) {
    float om = 1.0 - mu;
    float om5 = om * om * om * om * om;
    vec3 dip = (f0 + (1.0 - f0) * 0.4626644) * 17.651382 * mu * om5 * om * (1.0 - tint);
    return clamp(f0 + (1.0 - f0) * om5 - dip, 0.0, 1.0);
}

float ggxD(vec3 h, float alpha) {
    float a2 = alpha * alpha;
    float d = h.z * h.z * (a2 - 1.0) + 1.0;
    return a2 / (kPi * d * d);
}

float ggxLambda(float c, float alpha) {
    float c2 = c * c;
    return (sqrt(1.0 + alpha * alpha * max(0.0, 1.0 - c2) / max(c2, 1e-12)) - 1.0) * 0.5;
}

// Visible-normal sampling by spherical caps (Dupuy and Benyoub 2023).
vec3 sampleVisibleNormal(vec3 wo, float alpha, float u0, float u1) {
    vec3 vh = normalize(vec3(alpha * wo.x, alpha * wo.y, wo.z));
    float phi = kTwoPi * u0;
    float z = (1.0 - u1) * (1.0 + vh.z) - vh.z;
    float sinTheta = sqrt(clamp(1.0 - z * z, 0.0, 1.0));
    vec3 c = vec3(sinTheta * cos(phi), sinTheta * sin(phi), z) + vh;
    return normalize(vec3(alpha * c.x, alpha * c.y, max(c.z, 0.0)));
}

bool diffuseOnlyFeatures() {
    return (kFeatures & (kFeatureSpecular | kFeatureTransmission | kFeatureCoat)) == 0u;
}

// ---- per-hit context ----

BsdfContext defaultBsdfContext(SurfaceHit hit, vec3 wo) {
    BsdfContext c;
    c.base = makeFrame(hit.nBase);
    c.coat = makeFrame(hit.nCoat);
    c.ngF = hit.ngF;
    c.wo = wo;
    c.thin = matParam[kWordGeometryThinWalled] > 0.5;
    c.inside = false;
    c.hasDielectric = false;
    c.coatWeight = 0.0;
    c.coatTint = vec3(1.0);
    c.coatAlpha = 0.001;
    c.coatIor = 1.5;
    c.coatComp = 1.0;
    c.coatAlbedo = 0.0;
    c.coatCosT = 1.0;
    c.darkening = vec3(1.0);
    c.metal = 0.0;
    c.specWeight = 0.0;
    c.metalF0 = vec3(0.0);
    c.metalEdgeTint = vec3(1.0);
    c.metalComp = vec3(1.0);
    c.alpha = 0.001;
    c.eta = 1.5;
    c.dielComp = 1.0;
    c.transComp = 1.0;
    c.thinComp = 1.0;
    c.specTint = vec3(1.0);
    c.transmission = 0.0;
    c.transTint = vec3(0.0);
    c.baseAlbedo = vec3(0.0);
    c.specAlbedo = 0.0;
    c.emission = vec3(0.0);
    c.absorption = vec3(0.0);
    c.pCoat = 0.0;
    c.pSpec = 0.0;
    c.pTrans = 0.0;
    c.pDiff = 0.0;
    return c;
}

BsdfContext prepareBsdf(SurfaceHit hit, vec3 wo) {
    BsdfContext c = defaultBsdfContext(hit, wo);
    float m = clamp(matParam[kWordBaseMetalness], 0.0, 1.0);
    float t = clamp(matParam[kWordTransmissionWeight], 0.0, 1.0);
    float r = matParam[kWordSpecularRoughness];
    float cosO = max(toLocal(c.base, wo).z, 1e-4);
    vec3 baseColor = matColour(kWordBaseColor);
    vec3 specColor = matColour(kWordSpecularColor);
    vec3 transColor = matColour(kWordTransmissionColor);
    float transDepth = matParam[kWordTransmissionDepth];
    float coatParam = matParam[kWordCoatWeight];
    float specIor = matParam[kWordSpecularIor];

    if (diffuseOnlyFeatures() ||
        (m <= 0.0 && t <= 0.0 && coatParam <= 0.0 && matParam[kWordSpecularWeight] <= 0.0)) {
        c.baseAlbedo = baseColor * matParam[kWordBaseWeight];
        c.emission = matColour(kWordEmissionColor) * matParam[kWordEmissionLuminance];
        c.pDiff = anyPositive(c.baseAlbedo) ? 1.0 : 0.0;
        return c;
    }

    // Dielectric index under the coat, and the index that gives the specular weight's F0.
    float eta0 = specIor;
    if (coatParam > 0.0) {
        float coatIorRaw = matParam[kWordCoatIor];
        eta0 = mix(specIor, max(coatIorRaw, specIor) / min(coatIorRaw, specIor), coatParam);
    }
    float q = (eta0 - 1.0) / (eta0 + 1.0);
    float f0 = q * q;
    float f0w = clamp(clamp(matParam[kWordSpecularWeight], 0.0, f0 > 0.0 ? 1.0 / f0 : 0.0) * f0, 0.0, 1.0);
    c.hasDielectric = f0w > 0.0;
    float s = clamp((eta0 >= 1.0 ? 1.0 : -1.0) * sqrt(f0w), -0.999, 0.999);
    float etaM = (1.0 + s) / (1.0 - s);
    etaM = etaM >= 1.0 ? clamp(etaM, 1.02, 3.0) : clamp(etaM, 0.33333334, 0.98039216);

    if (hit.backFace && !c.thin && t > 0.0 && m < 1.0) {
        // Leaving a solid dielectric: only the interface's reflection and transmission.
        c.inside = true;
        c.transTint = transDepth > 0.0 ? vec3(1.0) : transColor;
        c.eta = 1.0 / etaM;
        float rho = sqrt(max(r * r, 0.001));
        c.alpha = rho * rho;
        c.transComp = 1.0 / max(lutGlass(cosO, rho, c.eta), 0.001);
        float F = c.hasDielectric ? fresnelDielectric(cosO, c.eta) : 0.0;
        float rw = c.hasDielectric ? max(F, 0.02) : F;
        float tw = max((1.0 - F) * meanOf(c.transTint), 0.05);
        c.pSpec = rw / (rw + tw);
        c.pTrans = tw / (rw + tw);
        c.transmission = 1.0;
        return c;
    }

    c.coatWeight = (kFeatures & kFeatureCoat) != 0u ? clamp(coatParam, 0.0, 1.0) : 0.0;
    c.specWeight = max(matParam[kWordSpecularWeight], 0.0);
    c.baseAlbedo = baseColor * matParam[kWordBaseWeight];
    float cosC = 1.0;
    if (c.coatWeight > 0.0) {
        float rc = matParam[kWordCoatRoughness];
        r = mix(r, pow(min(1.0, r * r * r * r + 2.0 * rc * rc * rc * rc), 0.25), c.coatWeight);
        c.coatIor = max(matParam[kWordCoatIor], 1.001);
        c.coatAlpha = max(rc * rc, 0.001);
        cosC = max(toLocal(c.coat, wo).z, 1e-4);
        float qc = (c.coatIor - 1.0) / (c.coatIor + 1.0);
        float f0c = qc * qc;
        float ec = max(lutEss(cosC, sqrt(c.coatAlpha)), 0.001);
        c.coatComp = 1.0 + f0c * (1.0 - ec) / ec;
        c.coatAlbedo = clamp(lutSpec(cosC, sqrt(c.coatAlpha), f0c), 0.0, 1.0);
        c.coatCosT = sqrt(max(1e-4, 1.0 - (1.0 - cosC * cosC) / (c.coatIor * c.coatIor)));
        c.coatTint = matColour(kWordCoatColor);
    }
    c.alpha = max(r * r, 0.001);
    float rho = sqrt(c.alpha);
    float ess = 1.0;
    if (m > 0.0 || (c.hasDielectric && m < 1.0) || (c.thin && t > 0.0))
        ess = max(lutEss(cosO, rho), 0.001);
    if (m > 0.0) {
        c.metalF0 = clamp(c.baseAlbedo, 0.0, 1.0);
        c.metalComp = 1.0 + c.metalF0 * (1.0 - ess) / ess;
        c.metalEdgeTint = specColor;
    }
    float qd = (etaM - 1.0) / (etaM + 1.0);
    float f0d = qd * qd;
    if (c.hasDielectric && m < 1.0) {
        c.dielComp = 1.0 + f0d * (1.0 - ess) / ess;
        if (t < 1.0) c.specAlbedo = clamp(lutSpec(cosO, rho, f0d), 0.0, 1.0);
    }
    if (t > 0.0 && m < 1.0) {
        if (c.thin) {
            c.thinComp = 1.0 / ess;
            c.transTint = transColor;
        } else {
            c.transTint = transDepth > 0.0 ? vec3(1.0) : transColor;
            c.transComp = 1.0 / max(lutGlass(cosO, rho, etaM), 0.001);
            if (transDepth > 0.0) c.absorption = -log(max(transColor, vec3(1e-6))) / transDepth;
        }
    }
    float coatDarkening = matParam[kWordCoatDarkening];
    if (c.coatWeight > 0.0 && coatDarkening > 0.0) {
        float f0t = c.hasDielectric ? f0d : 0.0;
        vec3 eb = c.metalF0 * m * c.specWeight +
                  (1.0 - m) * (t * f0t + (1.0 - t) * (f0t + clamp(c.baseAlbedo, 0.0, 1.0) * (1.0 - f0t)));
        float ci = c.coatIor;
        float kr = 1.0 - (1.0 - (ci - 1.0) / (4.08567 + 1.00071 * ci)) / (ci * ci);
        float ks = fresnelDielectric(clamp(cosC, 0.0, 1.0), ci);
        float sr = matParam[kWordSpecularRoughness];
        float k = mix(ks, kr, mix(mix(1.0, sr, clamp(f0w, 0.0, 1.0)), sr, m));
        c.darkening = mix(vec3(1.0), (1.0 - k) / max(1.0 - eb * k, vec3(1e-4)),
                          c.coatWeight * clamp(coatDarkening, 0.0, 1.0));
    }
    vec3 e = matColour(kWordEmissionColor) * matParam[kWordEmissionLuminance];
    if (anyPositive(e)) {
        e *= (1.0 - c.coatWeight) +
             c.coatWeight * (1.0 - c.coatAlbedo) * pow(max(c.coatTint, vec3(0.0)), vec3(0.5 / c.coatCosT));
    }
    c.emission = e;
    float bw = meanOf(c.darkening * ((1.0 - c.coatWeight) +
                                     c.coatWeight * (1.0 - c.coatAlbedo) * meanOf(c.coatTint)));
    float fo = c.hasDielectric ? fresnelDielectric(cosO, etaM) : 0.0;
    float om = 1.0 - cosO;
    vec3 schlick = c.metalF0 + (1.0 - c.metalF0) * (om * om * om * om * om);

    float wCoat = c.coatWeight * c.coatAlbedo;
    float wSpec = bw * (m * c.specWeight * meanOf(schlick) +
                        (1.0 - m) * meanOf(specColor) * (t * fo + (1.0 - t) * c.specAlbedo));
    float wTrans = bw * (1.0 - m) * t * (1.0 - fo) * meanOf(c.transTint);
    float wDiff = bw * (1.0 - m) * (1.0 - t) * (1.0 - c.specAlbedo) * meanOf(c.baseAlbedo);
    // Floors keep rare but present lobes sampled.
    float g = max(1.0 - c.coatWeight, 0.05);
    if ((m > 0.0 && c.specWeight > 0.0) || (c.hasDielectric && m < 1.0)) wSpec = max(wSpec, 0.02 * g);
    if (t > 0.0 && m < 1.0 && anyPositive(c.transTint)) wTrans = max(wTrans, 0.05 * g);
    if (t < 1.0 && m < 1.0 && anyPositive(c.baseAlbedo)) wDiff = max(wDiff, 0.02 * g);
    float sum = wCoat + wSpec + wTrans + wDiff;
    if (sum > 0.0) {
        c.pCoat = wCoat / sum;
        c.pSpec = wSpec / sum;
        c.pTrans = wTrans / sum;
        c.pDiff = wDiff / sum;
    }
    c.eta = etaM;
    c.specTint = specColor;
    c.transmission = t;
    c.metal = m;
    return c;
}

// ---- the interface of a solid dielectric ----

// A solid dielectric's interface reflects or refracts: the specular and transmission lobes share
// one visible normal, and between the two the choice is made per microfacet, in proportion to
// the energy each passes on there (the reflectance against 1 - F times the transmission tint).
// The lobe probabilities only weigh the interface as a whole against the other lobes. The
// macro-surface Fresnel is close to 1 at grazing angles outside and beyond the critical angle
// inside, yet a rough interface still has microfacets facing the ray that transmit most of it: a
// refraction lobe chosen by that Fresnel, at its floor probability, came back with weights of 5
// and more. The transmitted lobe's 1 / eta^2 stays out of the choice: radiance on the two sides
// differs by that factor, so choosing by energy keeps a whole path's weight near 1, where a
// choice by the lobe's own value gives reflections at transmitting microfacets inside weights of
// up to eta^2, compounding along chains of internal reflections.
bool solidInterface(BsdfContext c) {
    return !c.thin && c.transmission > 0.0 && c.metal < 1.0;
}

// Reflectance of the specular lobe at a microfacet with cosine muH to wo (rgb, before D and G).
vec3 specularReflectance(BsdfContext c, float muH) {
    vec3 fs = vec3(0.0);
    if (c.metal > 0.0)
        fs = fresnelF82(c.metalF0, c.metalEdgeTint, muH) * c.metal * c.specWeight * c.metalComp;
    if (c.metal < 1.0 && c.hasDielectric) {
        float F = fresnelDielectric(muH, c.eta);
        vec3 s = vec3((1.0 - c.transmission) * F * c.dielComp);
        if (c.transmission > 0.0) {
            if (c.thin) {
                vec3 tt = pow(max(c.transTint, vec3(0.0)),
                              vec3(1.0 / sqrt(max(1e-4, 1.0 - (1.0 - muH * muH) / (c.eta * c.eta)))));
                s += c.transmission * c.thinComp *
                     (F + tt * tt * (1.0 - F) * (1.0 - F) * F / max(1.0 - tt * tt * F * F, vec3(1e-6)));
            } else {
                s += vec3(c.transmission * F * c.transComp);
            }
        }
        fs += c.specTint * (1.0 - c.metal) * s;
    }
    return fs;
}

// Probability that a solid interface reflects at a microfacet with cosine muH to wo, given that
// the interface was chosen; fs = specularReflectance(c, muH).
float interfaceReflectProbability(BsdfContext c, float muH, vec3 fs) {
    float F = c.hasDielectric ? fresnelDielectric(muH, c.eta) : 0.0;
    float reflected = max(meanOf(c.darkening * fs), 0.0);
    float refracted =
        (1.0 - c.metal) * c.transmission * (1.0 - F) * c.transComp * max(meanOf(c.transTint), 0.0);
    return reflected + refracted > 0.0 ? reflected / (reflected + refracted) : 0.0;
}

// ---- evaluation ----

// f = BSDF x |cos wi| and the density with which sampleBsdf produces wi.
vec3 evalBsdf(BsdfContext c, vec3 wi, out float pdf) {
    pdf = 0.0;
    vec3 woB = toLocal(c.base, c.wo);
    vec3 wiB = toLocal(c.base, wi);
    bool above = dot(wi, c.ngF) > 0.0;
    if (woB.z <= 0.0) return vec3(0.0);

    if (diffuseOnlyFeatures() || c.pDiff >= 1.0) {
        if (!above || wiB.z <= 0.0) return vec3(0.0);
        pdf = wiB.z * kInvPi;
        return c.baseAlbedo * (wiB.z * kInvPi);
    }

    // Coat lobe and the coat's attenuation of what lies beneath.
    vec3 A = vec3(1.0 - c.coatWeight);
    vec3 coatF = vec3(0.0);
    float coatPdf = 0.0;
    if (c.coatWeight > 0.0) {
        vec3 woC = toLocal(c.coat, c.wo);
        vec3 wiC = toLocal(c.coat, wi);
        float cTi = sqrt(max(1e-4, 1.0 - (1.0 - wiC.z * wiC.z) / (c.coatIor * c.coatIor)));
        A = (1.0 - c.coatWeight) + pow(max(c.coatTint, vec3(0.0)), vec3(0.5 * (1.0 / cTi + 1.0 / c.coatCosT))) *
                                       c.coatWeight * (1.0 - c.coatAlbedo);
        if (above && wiC.z > 0.0 && woC.z > 0.0) {
            vec3 h = normalize(woC + wiC);
            float D = ggxD(h, c.coatAlpha);
            float F = fresnelDielectric(clamp(dot(woC, h), 0.0, 1.0), c.coatIor);
            float lo = ggxLambda(woC.z, c.coatAlpha);
            coatF = vec3(c.coatWeight * F * c.coatComp * D /
                         (4.0 * (1.0 + lo + ggxLambda(wiC.z, c.coatAlpha)) * woC.z));
            coatPdf = c.pCoat * D / (4.0 * (1.0 + lo) * woC.z);
        }
    }

    vec3 Dt = c.baseAlbedo * ((1.0 - c.metal) * (1.0 - c.transmission) * (1.0 - c.specAlbedo) * kInvPi) * wiB.z;
    if (above && c.pSpec <= 0.0) {
        if (wiB.z <= 0.0) {
            pdf = coatPdf;
            return coatF;
        }
        pdf = coatPdf + c.pDiff * wiB.z * kInvPi;
        return coatF + A * c.darkening * Dt;
    }

    float alpha = c.alpha;
    float lo = ggxLambda(woB.z, alpha);
    if (above) {
        if (wiB.z <= 0.0) {
            pdf = coatPdf;
            return coatF;
        }
        vec3 h = normalize(woB + wiB);
        float muH = clamp(dot(woB, h), 0.0, 1.0);
        vec3 fs = specularReflectance(c, muH);
        float D = ggxD(h, alpha);
        float pReflect = c.pSpec;
        if (solidInterface(c)) pReflect = (c.pSpec + c.pTrans) * interfaceReflectProbability(c, muH, fs);
        pdf = coatPdf + pReflect * D / (4.0 * (1.0 + lo) * woB.z) + c.pDiff * wiB.z * kInvPi;
        return coatF + A * c.darkening * (fs * D / (4.0 * (1.0 + lo + ggxLambda(wiB.z, alpha)) * woB.z) + Dt);
    }

    // Below the surface: transmission only.
    if (c.pTrans <= 0.0 || wiB.z >= 0.0) return vec3(0.0);
    if (c.thin) {
        vec3 wm = vec3(wiB.xy, -wiB.z);
        vec3 h = normalize(woB + wm);
        float muH = clamp(dot(woB, h), 0.0, 1.0);
        float F = c.hasDielectric ? fresnelDielectric(muH, c.eta) : 0.0;
        vec3 tt = pow(max(c.transTint, vec3(0.0)),
                      vec3(1.0 / sqrt(max(1e-4, 1.0 - (1.0 - muH * muH) / (c.eta * c.eta)))));
        float D = ggxD(h, alpha);
        float lobe = (1.0 - c.metal) * c.transmission * c.thinComp * D /
                     (4.0 * (1.0 + lo + ggxLambda(wiB.z, alpha)) * woB.z);
        pdf = coatPdf + c.pTrans * D / (4.0 * (1.0 + lo) * woB.z);
        return coatF + A * lobe * tt * (1.0 - F) * (1.0 - F) / max(1.0 - tt * tt * F * F, vec3(1e-6));
    }
    vec3 h = normalize(woB + wiB * c.eta);
    if (h.z < 0.0) h = -h;
    float a = dot(woB, h), b = dot(wiB, h);
    if (!(a > 0.0 && b < 0.0)) {
        pdf = coatPdf;
        return coatF;
    }
    float muA = clamp(a, 0.0, 1.0);
    float F = c.hasDielectric ? fresnelDielectric(muA, c.eta) : 0.0;
    float denom = a + c.eta * b;
    float J = ggxD(h, alpha) * abs(b) * a / (woB.z * max(denom * denom, 1e-12));
    float pRefract = c.pTrans;
    if (solidInterface(c))
        pRefract = (c.pSpec + c.pTrans) *
                   (1.0 - interfaceReflectProbability(c, muA, specularReflectance(c, muA)));
    pdf = coatPdf + pRefract * c.eta * c.eta * J / (1.0 + lo);
    return coatF + A * ((1.0 - c.metal) * c.transmission * (1.0 - F) * c.transComp * J /
                        (1.0 + lo + ggxLambda(wiB.z, alpha))) * c.transTint;
}

// ---- sampling ----

BsdfSample sampleBsdf(BsdfContext c, float u0, float u1, float uLobe) {
    BsdfSample r;
    r.wi = vec3(0.0);
    r.weight = vec3(0.0);
    r.pdf = 0.0;
    r.lobe = kLobeDiffuse;
    r.ok = false;
    vec3 woB = toLocal(c.base, c.wo);
    if (woB.z <= 0.0) return r;

    float cosineR = sqrt(u0);
    float phi = kTwoPi * u1;
    vec3 cosineDir = fromLocal(c.base, vec3(cosineR * cos(phi), cosineR * sin(phi), sqrt(max(0.0, 1.0 - u0))));

    if (diffuseOnlyFeatures() || c.pDiff >= 1.0) {
        if (dot(cosineDir, c.ngF) <= 0.0) return r;
        r.wi = cosineDir;
        r.pdf = sqrt(1.0 - u0) * kInvPi;
        r.weight = c.baseAlbedo;
        r.ok = r.pdf > 0.0;
        return r;
    }

    uint lobe;
    if (uLobe < c.pCoat) lobe = kLobeCoat;
    else if (uLobe < c.pCoat + c.pSpec) lobe = kLobeSpecular;
    else if (uLobe < c.pCoat + c.pSpec + c.pTrans) lobe = kLobeTransmission;
    else {
        lobe = kLobeDiffuse;
        if (c.pDiff <= 0.0) return r;
    }
    // The base layer's microfacet normal; a solid interface then picks reflection or refraction
    // at it, reusing the part of uLobe that chose the interface.
    vec3 mn = vec3(0.0, 0.0, 1.0);
    if (lobe == kLobeSpecular || lobe == kLobeTransmission) {
        mn = sampleVisibleNormal(woB, c.alpha, u0, u1);
        if (solidInterface(c)) {
            float muM = clamp(dot(woB, mn), 0.0, 1.0);
            float u = (uLobe - c.pCoat) / (c.pSpec + c.pTrans);
            lobe = u < interfaceReflectProbability(c, muM, specularReflectance(c, muM)) ? kLobeSpecular
                                                                                     : kLobeTransmission;
        }
    }

    vec3 wi;
    if (lobe == kLobeCoat) {
        vec3 woC = toLocal(c.coat, c.wo);
        vec3 mc = sampleVisibleNormal(woC, c.coatAlpha, u0, u1);
        wi = fromLocal(c.coat, reflect(-woC, mc));
    } else if (lobe == kLobeSpecular) {
        wi = fromLocal(c.base, reflect(-woB, mn));
    } else if (lobe == kLobeTransmission) {
        vec3 local;
        if (c.thin) {
            local = reflect(-woB, mn);
            local.z = -local.z;
        } else {
            local = refract(-woB, mn, 1.0 / c.eta);
            if (dot(local, local) < 0.5) return r;  // total internal reflection
        }
        wi = fromLocal(c.base, local);
    } else {
        wi = cosineDir;
    }

    float side = dot(wi, c.ngF);
    if (lobe == kLobeTransmission ? side >= 0.0 : side <= 0.0) return r;

    float pdf;
    vec3 f = evalBsdf(c, wi, pdf);
    if (!(pdf > 0.0)) return r;
    r.wi = wi;
    r.pdf = pdf;
    r.weight = f / pdf;
    r.lobe = lobe;
    r.ok = true;
    return r;
}

#endif  // QUORIN_PT_BSDF_GLSL
