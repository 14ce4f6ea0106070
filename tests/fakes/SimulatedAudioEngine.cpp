/*
 * Pairs a factory, which CallAudio calls for each engine, with a shared record that keeps every
 * engine made. Each engine is a state machine under a recursive mutex: CallAudio installs a tap
 * and a source and starts it, then the test drives feedMic, render and fireConfigurationChange,
 * which run CallAudio's callbacks with the mutex held, so those callbacks may call back into the
 * engine. The handle CallAudio owns calls release() when dropped, clearing the callbacks while the
 * engine object lives on for inspection.
 */
#include "fakes/SimulatedAudioEngine.h"

namespace kq::fakes {

namespace {

// What CallAudio owns: forwards to the engine the test keeps, and releases it when dropped.
class EngineHandle final : public AudioEngine {
public:
    explicit EngineHandle(std::shared_ptr<SimulatedAudioEngine> engine) : m_e(std::move(engine)) {}
    // Destroying the handle is how the engine learns that CallAudio let it go; the engine itself
    // stays alive through the factory's record.
    ~EngineHandle() override { m_e->release(); }

    void setVoiceProcessingEnabled(bool enabled) override
    {
        m_e->setVoiceProcessingEnabled(enabled);
    }
    AudioFormat inputFormat() const override { return m_e->inputFormat(); }
    void installTap(std::uint32_t size, const AudioFormat& format, TapBlock block) override
    {
        m_e->installTap(size, format, std::move(block));
    }
    void removeTap() override { m_e->removeTap(); }
    void attachSource(const AudioFormat& format, RenderBlock block) override
    {
        m_e->attachSource(format, std::move(block));
    }
    void detachSource() override { m_e->detachSource(); }
    int addConfigurationObserver(ConfigurationHandler handler) override
    {
        return m_e->addConfigurationObserver(std::move(handler));
    }
    void removeConfigurationObserver(int token) override
    {
        m_e->removeConfigurationObserver(token);
    }
    void prepare() override { m_e->prepare(); }
    void start() override { m_e->start(); }
    void stop() override { m_e->stop(); }
    bool isRunning() const override { return m_e->isRunning(); }

private:
    std::shared_ptr<SimulatedAudioEngine> m_e;
};

} // namespace

SimulatedAudioEngine::SimulatedAudioEngine(const SimulatedAudioPlan& plan) : m_plan(plan) {}

SimulatedAudioEngine::~SimulatedAudioEngine() = default;

void SimulatedAudioEngine::setVoiceProcessingEnabled(bool enabled)
{
    std::lock_guard g(m_mutex);
    // Disabling never fails; only enabling throws the planned error, and then the previous setting
    // stays.
    if (enabled && m_plan.voiceProcessingError)
        throw *m_plan.voiceProcessingError;
    m_voiceProcessing = enabled;
}

AudioFormat SimulatedAudioEngine::inputFormat() const
{
    std::lock_guard g(m_mutex);
    return m_plan.input;
}

void SimulatedAudioEngine::installTap(std::uint32_t bufferSize, const AudioFormat&, TapBlock block)
{
    std::lock_guard g(m_mutex);
    m_tap = std::move(block);
    // The format argument is ignored; only the size and the number of installs are kept for the
    // test.
    m_tapBufferSize = bufferSize;
    ++m_tapInstalls;
}

void SimulatedAudioEngine::removeTap()
{
    std::lock_guard g(m_mutex);
    m_tap = nullptr;
}

void SimulatedAudioEngine::attachSource(const AudioFormat& format, RenderBlock block)
{
    std::lock_guard g(m_mutex);
    m_sourceFormat = format;
    m_render = std::move(block);
}

void SimulatedAudioEngine::detachSource()
{
    std::lock_guard g(m_mutex);
    m_sourceFormat.reset();
    m_render = nullptr;
}

int SimulatedAudioEngine::addConfigurationObserver(ConfigurationHandler handler)
{
    std::lock_guard g(m_mutex);
    m_observers.emplace(m_nextToken, std::move(handler));
    // Tokens start at 1 and are never reused, and std::map fires handlers in ascending token
    // order.
    return m_nextToken++;
}

void SimulatedAudioEngine::removeConfigurationObserver(int token)
{
    std::lock_guard g(m_mutex);
    m_observers.erase(token);
}

void SimulatedAudioEngine::prepare()
{
    std::lock_guard g(m_mutex);
    m_prepared = true;
}

void SimulatedAudioEngine::start()
{
    // whileStarting is copied under the lock but run outside it, so a test blocked in it does not
    // keep other threads out of the engine.
    std::function<void()> holdStart;
    {
        std::lock_guard g(m_mutex);
        holdStart = m_plan.whileStarting;
    }
    if (holdStart)
        holdStart();
    std::lock_guard g(m_mutex);
    // A start counts even when it throws; the voice-processing error is checked first, so with
    // both errors set and voice processing on, that one is thrown.
    ++m_starts;
    if (m_voiceProcessing && m_plan.startErrorWithVoiceProcessing)
        throw *m_plan.startErrorWithVoiceProcessing;
    if (m_plan.startError)
        throw *m_plan.startError;
    m_running = true;
}

void SimulatedAudioEngine::stop()
{
    std::lock_guard g(m_mutex);
    m_running = false;
}

bool SimulatedAudioEngine::isRunning() const
{
    std::lock_guard g(m_mutex);
    return m_running;
}

bool SimulatedAudioEngine::feedMic(const AudioBuffer& buffer)
{
    std::lock_guard g(m_mutex);
    // Returns false without calling anything when stopped or without a tap, so a test can tell
    // that a buffer was dropped.
    if (!m_running || !m_tap)
        return false;
    m_tap(buffer);
    return true;
}

std::optional<std::vector<float>> SimulatedAudioEngine::render(std::uint32_t frameCount)
{
    std::lock_guard g(m_mutex);
    if (!m_running || !m_render || !m_sourceFormat)
        return std::nullopt;
    // Filled with a marker, so that samples the source leaves unwritten show.
    std::vector<float> data(std::size_t(frameCount) * std::size_t(m_sourceFormat->channels), 7.0f);
    std::vector<std::span<float>> buffers;
    for (int c = 0; c < m_sourceFormat->channels; ++c)
        buffers.push_back(std::span(data).subspan(std::size_t(c) * frameCount, frameCount));
    m_render(frameCount, buffers);
    return data;
}

std::optional<int> SimulatedAudioEngine::renderWithoutBuffers(std::uint32_t frameCount)
{
    std::lock_guard g(m_mutex);
    if (!m_running || !m_render)
        return std::nullopt;
    // Unlike render this needs no source format, and it returns whatever status the render block
    // gives.
    return m_render(frameCount, {});
}

void SimulatedAudioEngine::fireConfigurationChange()
{
    std::lock_guard g(m_mutex);
    // Handlers run in token order while the mutex is held.
    for (auto& [token, handler] : m_observers)
        handler();
}

void SimulatedAudioEngine::loseDevice()
{
    // Unlike release, the tap, source and observers stay installed; feedMic and render answer as
    // stopped until start is called again.
    std::lock_guard g(m_mutex);
    m_running = false;
}

void SimulatedAudioEngine::setPlan(const SimulatedAudioPlan& plan)
{
    std::lock_guard g(m_mutex);
    m_plan = plan;
}

bool SimulatedAudioEngine::voiceProcessing() const
{
    std::lock_guard g(m_mutex);
    return m_voiceProcessing;
}

int SimulatedAudioEngine::startCount() const
{
    std::lock_guard g(m_mutex);
    return m_starts;
}

int SimulatedAudioEngine::tapInstalls() const
{
    std::lock_guard g(m_mutex);
    return m_tapInstalls;
}

std::uint32_t SimulatedAudioEngine::tapBufferSize() const
{
    std::lock_guard g(m_mutex);
    return m_tapBufferSize;
}

bool SimulatedAudioEngine::hasTap() const
{
    std::lock_guard g(m_mutex);
    return bool(m_tap);
}

bool SimulatedAudioEngine::hasSource() const
{
    std::lock_guard g(m_mutex);
    return bool(m_render);
}

std::optional<AudioFormat> SimulatedAudioEngine::sourceFormat() const
{
    std::lock_guard g(m_mutex);
    return m_sourceFormat;
}

int SimulatedAudioEngine::observerCount() const
{
    std::lock_guard g(m_mutex);
    return int(m_observers.size());
}

bool SimulatedAudioEngine::released() const
{
    std::lock_guard g(m_mutex);
    return m_released;
}

void SimulatedAudioEngine::release()
{
    // The source format is kept, so sourceFormat() still reports the last one attached.
    std::lock_guard g(m_mutex);
    m_released = true;
    m_running = false;
    m_tap = nullptr;
    m_render = nullptr;
    m_observers.clear();
}

AudioEngineFactory SimulatedAudio::factory()
{
    // The lambda holds its own reference to the shared record, so engines made through it stay
    // reachable after the SimulatedAudio goes away; each engine copies the plan current at its
    // creation, so setPlan affects only engines made afterwards.
    return [shared = m_shared]() -> std::unique_ptr<AudioEngine> {
        std::lock_guard g(shared->mutex);
        auto engine = std::make_shared<SimulatedAudioEngine>(shared->plan);
        shared->engines.push_back(engine);
        return std::make_unique<EngineHandle>(engine);
    };
}

std::vector<std::shared_ptr<SimulatedAudioEngine>> SimulatedAudio::engines() const
{
    std::lock_guard g(m_shared->mutex);
    return m_shared->engines;
}

std::shared_ptr<SimulatedAudioEngine> SimulatedAudio::latest() const
{
    std::lock_guard g(m_shared->mutex);
    // Null before the first engine is made.
    return m_shared->engines.empty() ? nullptr : m_shared->engines.back();
}

int SimulatedAudio::engineCount() const
{
    std::lock_guard g(m_shared->mutex);
    return int(m_shared->engines.size());
}

void SimulatedAudio::setPlan(const SimulatedAudioPlan& plan)
{
    std::lock_guard g(m_shared->mutex);
    m_shared->plan = plan;
}

} // namespace kq::fakes
