// Buffers and images, each with its own memory allocation, and the checks that keep them within
// the device's limits and memory budget.

#include "render/gpu/memory_budget.h"
#include "render/gpu/vk_context.h"
#include "render/gpu/vk_result.h"

#include "common/error.h"
#include "common/format.h"

#include <algorithm>

namespace quorin {

namespace {
// Creates and frees Vulkan buffers and images that own one memory allocation each, bound at offset
// 0. Creation goes through the same stages for both: check the size, create the handle, ask what
// memory it needs, allocate, bind, then add the mapping, address or view. A failure at any stage
// releases what was made so far and throws, so callers get a complete resource or none. The budget
// functions read live heap figures from the driver and are separate checks; creation does not call
// them.
constexpr double kMiB = 1048576.0;
}  // namespace

// Bit i of typeBits says memory type i is allowed: 0b1010 permits types 1 and 3. The first allowed
// type having all required flags wins, which suits Vulkan's rule that implementations list better
// types first. Extra flags on a type do not rule it out.
uint32_t VkContext::findMemoryType(uint32_t typeBits, VkMemoryPropertyFlags required) const {
    for (uint32_t i = 0; i < memoryProperties.memoryTypeCount; ++i)
        if ((typeBits & (1u << i)) && (memoryProperties.memoryTypes[i].propertyFlags & required) == required) return i;
    throwError("no Vulkan memory type with the requested properties");
}

// The caller owns the result and must pass it to destroyBuffer. Host-visible buffers come back
// mapped, and those with device address usage come back with their address filled in.
GpuBuffer VkContext::createBuffer(uint64_t size, VkBufferUsageFlags usage, VkMemoryPropertyFlags memoryProps,
                                  bool exportable) {
    GpuBuffer b;
    b.size = size;
    b.exportable = exportable;
    // Invalid sizes are refused here rather than handed to the driver as invalid usage. A buffer
    // larger than the device can hold is reported as what it is, a lack of GPU memory, so callers
    // tell it apart from a broken request.
    if (size == 0) throwError("cannot create a GPU buffer of 0 bytes");
    // A limit of 0 switches this check off. A size equal to the limit is accepted.
    if (maxBufferSize && size > maxBufferSize)
        throwError(format("out of GPU memory: a buffer of %.1f MiB exceeds the largest buffer of %s (%.1f MiB)",
                          size / kMiB, gpu.name.c_str(), maxBufferSize / kMiB));
    if (exportable && !vkGetMemoryWin32HandleKHR)
        throwError("buffer was not created exportable (or VK_KHR_external_memory_win32 missing)");

    VkBufferCreateInfo bci{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    bci.size = size;
    bci.usage = usage;
    bci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    QUORIN_VK_CHECK(vkCreateBuffer(device, &bci, nullptr, &b.buffer));

    VkMemoryRequirements req{};
    vkGetBufferMemoryRequirements(device, b.buffer, &req);
    // The driver may round the size up for alignment, so the allocation limit is tested against
    // this value and not against the requested size.
    b.allocSize = req.size;
    if (maxMemoryAllocationSize && b.allocSize > maxMemoryAllocationSize) {
        // No try block covers this point, so the handle has to be destroyed by hand before
        // throwing.
        vkDestroyBuffer(device, b.buffer, nullptr);
        throwError(
            format("out of GPU memory: a buffer of %.1f MiB exceeds the largest single allocation of %s (%.1f MiB)",
                   b.allocSize / kMiB, gpu.name.c_str(), maxMemoryAllocationSize / kMiB));
    }
    uint32_t type = 0;
    // findMemoryType throws when nothing fits; without this catch the buffer handle would leak.
    try {
        type = findMemoryType(req.memoryTypeBits, memoryProps);
    } catch (...) {
        vkDestroyBuffer(device, b.buffer, nullptr);
        throw;
    }
    VkMemoryAllocateFlagsInfo flags{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO};
    flags.flags = VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT;
    VkMemoryAllocateInfo mai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    mai.allocationSize = b.allocSize;
    mai.memoryTypeIndex = type;
    // Vulkan requires this flag on memory bound to a buffer with device address usage. The flags
    // structure must stay alive until vkAllocateMemory returns.
    if (usage & VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT) mai.pNext = &flags;
    VkResult r = vkAllocateMemory(device, &mai, nullptr, &b.memory);
    // Running out of memory is an ordinary error, but a lost device goes through throwDeviceError
    // so that it is raised separately. The buffer is destroyed first because both calls leave the
    // function.
    if (r != VK_SUCCESS) {
        vkDestroyBuffer(device, b.buffer, nullptr);
        std::string message =
            format("vkAllocateMemory (%.1f MiB buffer) failed: %s", b.allocSize / kMiB, vkResultName(r));
        if (r == VK_ERROR_DEVICE_LOST) throwDeviceError(message);
        throwError(message);
    }
    try {
        QUORIN_VK_CHECK(vkBindBufferMemory(device, b.buffer, b.memory, 0));
        // The mapping covers the whole allocation and lasts for the buffer's lifetime, so users
        // write through b.mapped without mapping again.
        if (memoryProps & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT)
            QUORIN_VK_CHECK(vkMapMemory(device, b.memory, 0, VK_WHOLE_SIZE, 0, &b.mapped));
    } catch (...) {
        // From here on both handles exist, so the normal teardown does the whole cleanup.
        destroyBuffer(b);
        throw;
    }
    // Has to follow the bind: Vulkan gives an address only for a buffer that already has memory.
    if (usage & VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT) {
        VkBufferDeviceAddressInfo ai{VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO, nullptr, b.buffer};
        b.address = vkGetBufferDeviceAddress(device, &ai);
    }
    return b;
}

// Null handles are skipped, so this works on a half-built buffer, and the reset makes a second
// call do nothing. The GPU must have finished with the buffer, as there is no waiting here.
void VkContext::destroyBuffer(GpuBuffer& b) {
    if (b.buffer) vkDestroyBuffer(device, b.buffer, nullptr);
    if (b.memory) vkFreeMemory(device, b.memory, nullptr);  // freeing unmaps
    b = GpuBuffer{};
}

// Makes a 2D colour image with one mip level, one layer and one sample, plus a view of all of it.
// The format parameter hides the format function, hence the qualified quorin::format calls.
GpuImage VkContext::createImage(uint32_t width, uint32_t height, VkFormat format, VkImageUsageFlags usage) {
    const uint32_t maxSide = properties.limits.maxImageDimension2D;
    if (width == 0 || height == 0 || (maxSide && (width > maxSide || height > maxSide)))
        throwError(quorin::format("GPU image %ux%u is outside the sizes %s supports (1 to %u a side)", width, height,
                                  gpu.name.c_str(), maxSide));
    GpuImage img;
    img.format = format;
    img.width = width;
    img.height = height;
    // A single catch covers every stage, since destroyImage skips the handles that are still null.
    try {
        VkImageCreateInfo ici{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
        ici.imageType = VK_IMAGE_TYPE_2D;
        ici.format = format;
        ici.extent = {width, height, 1};
        ici.mipLevels = 1;
        ici.arrayLayers = 1;
        ici.samples = VK_SAMPLE_COUNT_1_BIT;
        ici.tiling = VK_IMAGE_TILING_OPTIMAL;
        ici.usage = usage;
        ici.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
        // The contents start undefined, so the image needs a layout transition before its first
        // use.
        ici.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        QUORIN_VK_CHECK(vkCreateImage(device, &ici, nullptr, &img.image));

        VkMemoryRequirements req{};
        vkGetImageMemoryRequirements(device, img.image, &req);
        if (maxMemoryAllocationSize && req.size > maxMemoryAllocationSize)
            throwError(
                quorin::format("GPU image %ux%u needs %.1f MiB, more than the largest single allocation of %s "
                               "(%.1f MiB)",
                               width, height, req.size / kMiB, gpu.name.c_str(), maxMemoryAllocationSize / kMiB));
        VkMemoryAllocateInfo mai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
        mai.allocationSize = req.size;
        mai.memoryTypeIndex = findMemoryType(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
        QUORIN_VK_CHECK(vkAllocateMemory(device, &mai, nullptr, &img.memory));
        QUORIN_VK_CHECK(vkBindImageMemory(device, img.image, img.memory, 0));

        // The view comes after the bind because Vulkan requires an image to have memory before a
        // view is made of it.
        VkImageViewCreateInfo vci{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
        vci.image = img.image;
        vci.viewType = VK_IMAGE_VIEW_TYPE_2D;
        vci.format = format;
        vci.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        QUORIN_VK_CHECK(vkCreateImageView(device, &vci, nullptr, &img.view));
    } catch (...) {
        destroyImage(*this, img);  // nothing half-made stays behind
        throw;
    }
    return img;
}

// Goes in reverse order of creation: the view refers to the image, and the image to the memory. As
// with buffers, the GPU must be done with it.
void destroyImage(VkContext& ctx, GpuImage& img) {
    if (img.view) vkDestroyImageView(ctx.device, img.view, nullptr);
    if (img.image) vkDestroyImage(ctx.device, img.image, nullptr);
    if (img.memory) vkFreeMemory(ctx.device, img.memory, nullptr);
    img = GpuImage{};
}

// Takes the roomiest device-local heap and not the sum, since a single allocation cannot span
// heaps. With 6 GiB free in one and 2 GiB in another, the answer is 6 GiB.
uint64_t availableDeviceLocalBytes(const VkPhysicalDeviceMemoryProperties& memory,
                                   const VkPhysicalDeviceMemoryBudgetPropertiesEXT& budget) {
    uint64_t available = 0;
    for (uint32_t h = 0; h < memory.memoryHeapCount && h < VK_MAX_MEMORY_HEAPS; ++h) {
        if (!(memory.memoryHeaps[h].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT)) continue;
        uint64_t heapAvailable = memory.memoryHeaps[h].size;
        // A budget of 0 means none was reported, so the full heap size stands in. Usage can exceed
        // the budget; that counts as 0 free, where a plain unsigned subtraction would wrap to a
        // huge number.
        if (budget.heapBudget[h] != 0)
            heapAvailable = budget.heapUsage[h] > budget.heapBudget[h] ? 0 : budget.heapBudget[h] - budget.heapUsage[h];
        available = std::max(available, heapAvailable);
    }
    return available;
}

void requireMemoryBudget(uint64_t available, uint64_t bytes, const char* label, const std::string& gpuName) {
    // Written so that a huge request cannot wrap around.
    if (available < kMemoryBudgetReserve || bytes > available - kMemoryBudgetReserve)
        throwError(
            format("%s need %.1f MiB of GPU memory (+ %.0f MiB reserve) but only %.1f MiB are available on %s; "
                   "reduce texture sizes / scene size or free GPU memory",
                   label, bytes / kMiB, kMemoryBudgetReserve / kMiB, available / kMiB, gpuName.c_str()));
}

// Adds up usage over all device-local heaps, unlike availableDeviceLocalBytes, which picks one.
// The driver's figure is for this process.
uint64_t deviceLocalUsageBytes(const VkContext& context) {
    VkPhysicalDeviceMemoryBudgetPropertiesEXT budget{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_BUDGET_PROPERTIES_EXT};
    // The budget structure is chained in so that one query fills both; the zero initialization
    // leaves usage at 0 if the driver does not fill it.
    VkPhysicalDeviceMemoryProperties2 props{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_PROPERTIES_2, &budget};
    vkGetPhysicalDeviceMemoryProperties2(context.gpu.phys, &props);
    uint64_t bytes = 0;
    for (uint32_t i = 0; i < props.memoryProperties.memoryHeapCount && i < VK_MAX_MEMORY_HEAPS; ++i)
        if (props.memoryProperties.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) bytes += budget.heapUsage[i];
    return bytes;
}

// Takes a fresh reading on each call and reserves nothing, so the answer holds only until
// something else allocates.
void VkContext::checkMemoryBudget(uint64_t bytes, const char* label) {
    VkPhysicalDeviceMemoryBudgetPropertiesEXT budget{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_BUDGET_PROPERTIES_EXT};
    VkPhysicalDeviceMemoryProperties2 mp{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_PROPERTIES_2, &budget};
    vkGetPhysicalDeviceMemoryProperties2(gpu.phys, &mp);
    requireMemoryBudget(availableDeviceLocalBytes(mp.memoryProperties, budget), bytes, label, gpu.name);
}

// This limits how much one descriptor can address, which is separate from free memory: a buffer
// may fit in memory and still be too large to bind whole.
void VkContext::checkStorageBufferRange(uint64_t bytes, const char* label) const {
    const uint64_t range = properties.limits.maxStorageBufferRange;
    if (bytes > range)
        throwError(format("%s: %.1f MiB in one storage buffer exceeds the %.1f MiB that %s can bind at once", label,
                          bytes / kMiB, range / kMiB, gpu.name.c_str()));
}

void* exportBufferHandle(VkContext& ctx, const GpuBuffer& b) {
    // Only a Windows driver offers the Win32 export entry point, and createBuffer refuses an
    // exportable buffer without it, so on this platform every request ends here.
    throwError("buffer was not created exportable (or VK_KHR_external_memory_win32 missing)");
}

}  // namespace quorin
