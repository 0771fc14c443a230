// Command lists as Vulkan commands.

#include "vulkan/vk_common.hpp"

namespace platform::gpu::detail::vk {

namespace {

VkBuffer vk_buffer_of(const BufferState* buffer) { return static_cast<VkBufferObject&>(*buffer->raw).buffer; }

}  // namespace

void record_commands(VulkanDevice& /*device*/, VkCommandBuffer commands, const CommandList& list) {
  for (const auto& command : list.commands) {
    switch (command.op) {
      case Op::CopyBufferToBuffer: {
        const VkBufferCopy region{command.copy_buffer.source_offset, command.copy_buffer.destination_offset,
                                  command.size};
        vkCmdCopyBuffer(commands, vk_buffer_of(command.copy_buffer.source),
                        vk_buffer_of(command.copy_buffer.destination), 1, &region);
        break;
      }
      case Op::ClearBuffer:
        if (command.buffer.size > 0) {
          vkCmdFillBuffer(commands, vk_buffer_of(command.buffer.buffer), command.buffer.offset, command.buffer.size, 0);
        }
        break;
      default: break;
    }
  }
}

}  // namespace platform::gpu::detail::vk
