// Message ports and messages. Every port's queue is guarded by one lock; a
// message that arrives signals the port's task on the port's bit.
#include <mutex>

#include "internal.h"

namespace zb::platform {
namespace {

std::mutex g_queue_lock;

Message *as_message(Node *node) { return reinterpret_cast<Message *>(node); }

bool queued(const MsgPort *port, const Node *node)
{
    for (const Node *at = port->mp_MsgHead; at; at = at->ln_Succ)
        if (at == node)
            return true;
    return false;
}

Message *make_message(const TagItem *tags)
{
    const TagItem *size = find_tag(tags, ASOMSG_Size);
    const TagItem *name = find_tag(tags, ASOMSG_Name);
    uintptr_t bytes = size ? size->ti_Data : sizeof(Message);
    if (bytes < sizeof(Message) || bytes > UINT16_MAX)
        return nullptr;
    auto *message = static_cast<Message *>(alloc_vec(static_cast<uint32_t>(bytes), MEMF_ANY));
    if (!message)
        return nullptr;
    *message = Message{};
    message->mn_Node.ln_Type = NT_MESSAGE;
    message->mn_Node.ln_Name = name ? reinterpret_cast<const char *>(name->ti_Data) : nullptr;
    message->mn_Length = static_cast<uint16_t>(bytes);
    return message;
}

void *AllocSysObjectTags(uint32_t type, ...)
{
    va_list pairs;
    va_start(pairs, type);
    std::vector<TagItem> tags = read_tags(va_arg(pairs, uint32_t), pairs);
    va_end(pairs);
    switch (type) {
    case ASOT_PORT: {
        const TagItem *bit = find_tag(tags.data(), ASOPORT_Signal);
        if (bit && bit->ti_Data >= 32)
            return nullptr;
        return make_port(current_task(), bit ? static_cast<int>(bit->ti_Data) : -1);
    }
    case ASOT_MESSAGE:
        return make_message(tags.data());
    default:
        return nullptr;
    }
}

void FreeSysObject(uint32_t type, void *object)
{
    if (!object)
        return;
    if (type == ASOT_PORT)
        free_port(static_cast<MsgPort *>(object));
    else if (type == ASOT_MESSAGE)
        free_vec(object);
}

void PutMsg(MsgPort *port, Message *message)
{
    message->mn_Node.ln_Type = NT_MESSAGE;
    put_msg(port, message);
}

Message *GetMsg(MsgPort *port)
{
    std::lock_guard guard(g_queue_lock);
    Node *head = port->mp_MsgHead;
    if (head) {
        port->mp_MsgHead = head->ln_Succ;
        if (!port->mp_MsgHead)
            port->mp_MsgTail = nullptr;
        head->ln_Succ = head->ln_Pred = nullptr;
    }
    return as_message(head);
}

void ReplyMsg(Message *message)
{
    if (!message || !message->mn_ReplyPort)
        return;
    message->mn_Node.ln_Type = NT_REPLYMSG;
    put_msg(message->mn_ReplyPort, message);
}

Message *WaitPort(MsgPort *port)
{
    for (;;) {
        {
            std::lock_guard guard(g_queue_lock);
            if (port->mp_MsgHead)
                return as_message(port->mp_MsgHead);
        }
        wait_signals(1u << port->mp_SigBit);
    }
}

}  // namespace

MsgPort *make_port(Task *task, int signal_bit)
{
    auto *port = static_cast<MsgPort *>(alloc_vec(sizeof(MsgPort), MEMF_CLEAR));
    if (!port)
        return nullptr;
    if (signal_bit < 0) {
        signal_bit = alloc_signal(task, -1);
        if (signal_bit < 0) {
            free_vec(port);
            return nullptr;
        }
        port->mp_Flags = 1;  // the bit is the port's own
    }
    port->mp_Node.ln_Type = NT_MSGPORT;
    port->mp_SigBit = static_cast<uint8_t>(signal_bit);
    port->mp_SigTask = task;
    return port;
}

void free_port(MsgPort *port)
{
    if (port->mp_Flags & 1)
        free_signal(__atomic_load_n(&port->mp_SigTask, __ATOMIC_ACQUIRE), static_cast<int8_t>(port->mp_SigBit));
    free_vec(port);
}

void put_msg(MsgPort *port, Message *message)
{
    Task *task;
    {
        std::lock_guard guard(g_queue_lock);
        task = __atomic_load_n(&port->mp_SigTask, __ATOMIC_ACQUIRE);
        Node *node = &message->mn_Node;
        // A process that ends straight after its reply sends the same message
        // again as its death message, maybe before the reply was taken:
        // linked twice, the queue would loop. It stays queued once.
        if (!queued(port, node)) {
            node->ln_Succ = nullptr;
            node->ln_Pred = port->mp_MsgTail;
            if (port->mp_MsgTail)
                port->mp_MsgTail->ln_Succ = node;
            else
                port->mp_MsgHead = node;
            port->mp_MsgTail = node;
        }
    }
    signal_task(task, 1u << port->mp_SigBit);
}

void install_ports(ExecIFace &exec)
{
    exec.AllocSysObjectTags = AllocSysObjectTags;
    exec.FreeSysObject = FreeSysObject;
    exec.PutMsg = PutMsg;
    exec.GetMsg = GetMsg;
    exec.ReplyMsg = ReplyMsg;
    exec.WaitPort = WaitPort;
}

}  // namespace zb::platform
