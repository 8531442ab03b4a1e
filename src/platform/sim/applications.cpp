/*
 * Answers application and accessibility queries from the shared simulated world. A handle given
 * out holds just an index into the world's element table, and reads of attributes and pids go
 * through that index at the time of the call. Creation and release both adjust elementsAlive, so
 * it follows the number of handles not yet released.
 */
#include "platform/applications.h"

#include "platform/sim/world.h"

namespace platform {

struct AccessibilityElement {
    std::size_t index = 0;
};

std::optional<RunningApplication> frontmostApplication() { return sim::world().frontmost; }

std::optional<RunningApplication> runningApplication(Pid pid)
{
    for (const RunningApplication& application : sim::world().applications)
        if (application.processIdentifier == pid)
            return application;
    return std::nullopt;
}

void releaseAccessibilityElement(AccessibilityElement* element)
{
    if (!element)
        return;
    --sim::world().elementsAlive;
    delete element;
}

namespace {

AccessibilityElementRef makeElement(std::size_t index)
{
    ++sim::world().elementsAlive;
    return AccessibilityElementRef(new AccessibilityElement{index});
}

} // namespace

// Entry 0 of the table stands for the system-wide element, so it must exist before the handle is
// read: at() throws for an index out of range.
AccessibilityElementRef createSystemWideElement() { return makeElement(0); }

AccessibilityElementRef createApplicationElement(Pid pid)
{
    sim::World& world = sim::world();
    auto found = world.applicationElements.find(pid);
    if (found != world.applicationElements.end())
        return makeElement(found->second);
    // A pid missing from the map still gets a handle, through a new table entry that carries this
    // pid.
    sim::Element element;
    element.pid = pid;
    return makeElement(sim::addElement(element));
}

void setMessagingTimeout(AccessibilityElement&, float seconds) { sim::world().messagingTimeouts.push_back(seconds); }

AttributeResult copyAttributeValue(AccessibilityElement& element, const char* attribute)
{
    const sim::Element& simElement = sim::world().elements.at(element.index);
    auto found = simElement.attributes.find(attribute);
    if (found == simElement.attributes.end())
        return {-25212, std::monostate{}}; // no value
    const sim::AttributeAnswer& answer = found->second;
    AttributeResult result;
    result.status = answer.status;
    // An element answer becomes a new counted handle, so reading the same attribute twice raises
    // elementsAlive by two. The scripted status is passed on whichever kind of value is held.
    if (const auto* index = std::get_if<sim::ElementIndex>(&answer.value))
        result.value = makeElement(index->index);
    else if (const auto* text = std::get_if<std::string>(&answer.value))
        result.value = *text;
    else if (std::holds_alternative<OtherAttributeValue>(answer.value))
        result.value = OtherAttributeValue{};
    return result;
}

std::optional<Pid> elementPid(AccessibilityElement& element) { return sim::world().elements.at(element.index).pid; }

} // namespace platform
