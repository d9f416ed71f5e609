#pragma once

#include <cstdint>
#include <cstring>

// Parameter declarations of the scene engine and its modules.

namespace sonm {

enum ParameterType : int32_t {
    kParameterUnknown = -1,
    kParameterBool = 0,
    kParameterFloat = 1,
    kParameterInt = 2,
};

// A 32-bit value followed by its type. The bits are read as the type the
// receiver expects.
struct ParameterValue {
    uint32_t bits = 0;
    ParameterType type = kParameterUnknown;

    static ParameterValue Bool(bool v) {
        ParameterValue p;
        p.bits = v ? 1u : 0u;
        p.type = kParameterBool;
        return p;
    }
    static ParameterValue Float(float v) {
        ParameterValue p;
        std::memcpy(&p.bits, &v, sizeof(v));
        p.type = kParameterFloat;
        return p;
    }
    static ParameterValue Int(int32_t v) {
        ParameterValue p;
        std::memcpy(&p.bits, &v, sizeof(v));
        p.type = kParameterInt;
        return p;
    }
    bool AsBool() const { return (bits & 0xffu) != 0; }
    float AsFloat() const {
        float v;
        std::memcpy(&v, &bits, sizeof(v));
        return v;
    }
    int32_t AsInt() const {
        int32_t v;
        std::memcpy(&v, &bits, sizeof(v));
        return v;
    }
};

struct ParameterRange {
    int32_t type = -1;  // -1 bool, 1 float, 2 int
    ParameterValue minimum;
    ParameterValue maximum;
};

struct ParameterDeclaration {
    int32_t id = 0;
    ParameterType type = kParameterUnknown;
    ParameterRange range;
    ParameterValue defaultValue;
    const char* name = "";
};

enum ModuleID : int32_t {
    kModuleGainExample = 0,
    kModulePostProcessor = 1,
};

struct ModuleDeclaration {
    ModuleID id;
    const char* name;
    int sampleRateCount;
    const int* sampleRates;
    int blockSizeCount;
    const int* blockSizes;
    int parameterCount;
    const ParameterDeclaration* parameters;
};

constexpr int kSourceParameterCount = 8;
constexpr int kSceneParameterCount = 30;
constexpr int kPostProcessorParameterCount = 41;

// Tables built once, on first use; each returns its first entry.
const ParameterDeclaration* ListSourceParameters();
const ParameterDeclaration* ListSceneParameters();
const ParameterDeclaration* ListPostProcessorParameters();
const ModuleDeclaration* GetModuleDeclaration(ModuleID id);

// Defaults; an unknown id yields type -1.
ParameterValue GetDefaultSceneParamValue(int id);
ParameterValue GetDefaultSourceParamValue(int id);

}  // namespace sonm
