/*
 * Defines one macro that takes the names of two others and calls them once per field, so that
 * different code can be generated from the same rows. material_block.h passes a macro that makes a
 * table row and an empty one that skips reserved words; material_block.cpp passes a pair that
 * counts the owners of each word and a pair that tests an index against each field. A field's
 * place in the block comes from its word argument alone, while the order of the rows decides its
 * index in kMaterialFields, so moving a row changes the result of materialFieldIndex but not the
 * stored bytes.
 */
#pragma once

// The material's fields, listed once in block-word order: the scene model's struct (scene.h)
// and the block's field table and packing (material_block.h) are expanded from this list. The
// word indices are named in common/scene/material_words.h, which the shaders read too.
//
//   QUORIN_MATERIAL_FIELDS(FIELD, RESERVED) calls
//     FIELD(Type, field, first word, default...)   a parameter: float (one word) or Rgb (three)
//     RESERVED(word, default)                       a word that means nothing here: kept and
//                                                   passed on unchanged as field reserved<word>
// Word kMaterialUnusedWord has no field.

#include "common/scene/material_words.h"

// Defaults come last because their number varies: base_color passes three values, base_weight one,
// and the field table leaves the other two at zero. A reserved word must be a plain number, since
// material_block.cpp pastes it into the member name: 37 gives reserved37. To turn a reserved word
// into a parameter, replace its row; keeping both gives the word two owners and fails the static
// assertion there. Lines are joined at the backslashes before comments are removed, so a comment
// between the rows has to be a block comment; a line comment would swallow the rows after it.
#define QUORIN_MATERIAL_FIELDS(FIELD, RESERVED)                                                                        \
    FIELD(float, base_weight, kWordBaseWeight, 1.0f)                                                                   \
    FIELD(Rgb, base_color, kWordBaseColor, 0.8f, 0.8f, 0.8f)                                                           \
    FIELD(float, base_metalness, kWordBaseMetalness, 0.0f)                                                             \
    FIELD(float, base_diffuse_roughness, kWordBaseDiffuseRoughness, 0.0f)                                              \
    FIELD(float, specular_weight, kWordSpecularWeight, 1.0f)                                                           \
    FIELD(Rgb, specular_color, kWordSpecularColor, 1.0f, 1.0f, 1.0f)                                                   \
    FIELD(float, specular_roughness, kWordSpecularRoughness, 0.3f)                                                     \
    FIELD(float, specular_ior, kWordSpecularIor, 1.5f)                                                                 \
    RESERVED(12, 0.0f)                                                                                                 \
    RESERVED(13, 0.0f)                                                                                                 \
    FIELD(float, transmission_weight, kWordTransmissionWeight, 0.0f)                                                   \
    FIELD(Rgb, transmission_color, kWordTransmissionColor, 1.0f, 1.0f, 1.0f)                                           \
    FIELD(float, transmission_depth, kWordTransmissionDepth, 0.0f)                                                     \
    FIELD(float, coat_weight, kWordCoatWeight, 0.0f)                                                                   \
    FIELD(Rgb, coat_color, kWordCoatColor, 1.0f, 1.0f, 1.0f)                                                           \
    FIELD(float, coat_roughness, kWordCoatRoughness, 0.0f)                                                             \
    FIELD(float, coat_ior, kWordCoatIor, 1.6f)                                                                         \
    FIELD(float, emission_luminance, kWordEmissionLuminance, 0.0f)                                                     \
    FIELD(Rgb, emission_color, kWordEmissionColor, 1.0f, 1.0f, 1.0f)                                                   \
    FIELD(float, geometry_opacity, kWordGeometryOpacity, 1.0f)                                                         \
    FIELD(float, geometry_thin_walled, kWordGeometryThinWalled, 0.0f) /* 1 true */                                     \
    FIELD(float, coat_darkening, kWordCoatDarkening, 1.0f)                                                             \
    FIELD(float, geometry_normal_strength, kWordGeometryNormal, 1.0f)                                                  \
    FIELD(float, geometry_coat_normal_strength, kWordGeometryCoatNormal, 1.0f)                                         \
    RESERVED(35, 0.0f)                                                                                                 \
    RESERVED(36, 0.0f) RESERVED(37, 20.0f) RESERVED(38, 0.0f) RESERVED(39, 0.0f) RESERVED(40, 0.0f) RESERVED(41, 0.0f) \
        RESERVED(42, 0.0f) RESERVED(43, 0.8f) RESERVED(44, 0.8f) RESERVED(45, 0.8f) RESERVED(46, 1.0f)                 \
            RESERVED(47, 1.0f) RESERVED(48, 0.5f) RESERVED(49, 0.25f) RESERVED(50, 0.0f) RESERVED(51, 0.0f)            \
                RESERVED(52, 1.0f) RESERVED(53, 1.0f) RESERVED(54, 1.0f) RESERVED(55, 0.5f) RESERVED(56, 0.0f)         \
                    RESERVED(57, 0.5f) RESERVED(58, 1.4f)                                                              \
                        FIELD(float, round_edges_radius, kWordRoundEdgesRadius, 0.0f)
