/*
 * Runs one render either on an enabled GPU path or on the CPU, spread over the host's threads. For
 * the CPU, process() calls multiThread(), the host calls staticThreadFunction on its threads, and
 * multiThreadFunction cuts the render window into bands for multiThreadProcessImages. An exception
 * on a host thread is kept in _failure and rethrown by multiThread() on the calling thread. The
 * GPU settings must be in place before process(), which reads them to choose the path.
 */
#include "ofxs/Processing.h"

#include <algorithm>

namespace OFX {
namespace MultiThread {

// Returns at least 1: a missing suite, a failed call and a reported count of 0 each end up as 1.
unsigned int getNumCPUs() {
  unsigned int count = 1;
  if (Private::gThreadSuite != nullptr && Private::gThreadSuite->multiThreadNumCPUs(&count) == kOfxStatOK) {
    return std::max(1u, count);
  }
  return 1;
}

unsigned int getThreadIndex() {
  unsigned int index = 0;
  if (Private::gThreadSuite != nullptr) {
    Private::gThreadSuite->multiThreadIndex(&index);
  }
  return index;
}

bool isSpawnedThread() {
  return Private::gThreadSuite != nullptr && Private::gThreadSuite->multiThreadIsSpawnedThread() != 0;
}

void Processor::staticThreadFunction(unsigned int threadId, unsigned int nThreads, void* customArg) {
  auto* processor = static_cast<Processor*>(customArg);
  // Runs on a host thread: nothing may unwind into the host.
  try {
    processor->multiThreadFunction(threadId, nThreads);
  } catch (...) {
    std::lock_guard lock(processor->_failureMutex);
    // Several threads can fail at once; the first to take the lock has its exception kept.
    if (!processor->_failure) {
      processor->_failure = std::current_exception();
    }
  }
}

void Processor::multiThread(unsigned int nCPUs) {
  // Without this reset, a failure from an earlier run would be thrown again.
  _failure = nullptr;
  const unsigned int threads = nCPUs == 0 ? getNumCPUs() : nCPUs;
  const bool ranOnHost = threads > 1 && Private::gThreadSuite != nullptr &&
                         Private::gThreadSuite->multiThread(&staticThreadFunction, threads, this) == kOfxStatOK;
  // The whole job then runs here as thread 0 of 1, and an exception leaves directly without
  // passing through _failure.
  if (!ranOnHost) {
    // One thread, or the host could not launch (or we are already inside a spawned thread).
    multiThreadFunction(0, 1);
  }
  if (_failure) {
    std::rethrow_exception(_failure);
  }
}

}  // namespace MultiThread

ImageProcessor::ImageProcessor(ImageEffect& effect) : _effect(effect) {}

void ImageProcessor::setGPURenderArgs(const RenderArguments& args) {
  _isEnabledOpenCLRender = args.isEnabledOpenCLRender;
  _isEnabledCudaRender = args.isEnabledCudaRender;
  _isEnabledMetalRender = args.isEnabledMetalRender;
  _pOpenCLCmdQ = args.isEnabledOpenCLRender ? args.pOpenCLCmdQ : nullptr;
  _pCudaStream = args.isEnabledCudaRender ? args.pCudaStream : nullptr;
  _pMetalCmdQ = args.isEnabledMetalRender ? args.pMetalCmdQ : nullptr;
}

void ImageProcessor::multiThreadFunction(unsigned int threadId, unsigned int nThreads) {
  const int rows = _renderWindow.y2 - _renderWindow.y1;
  if (rows <= 0 || nThreads == 0) {
    return;
  }
  const int bands = static_cast<int>(nThreads);
  const int band = static_cast<int>(threadId);
  OfxRectI window = _renderWindow;
  // Each band ends where the next begins, so no row is lost or done twice: 10 rows on 4 threads
  // give 0-2, 2-5, 5-7 and 7-10.
  window.y1 = _renderWindow.y1 + rows * band / bands;
  window.y2 = _renderWindow.y1 + rows * (band + 1) / bands;
  // With more threads than rows some bands are empty and are skipped.
  if (window.y2 > window.y1) {
    multiThreadProcessImages(window);
  }
}

void ImageProcessor::processImagesOpenCL() {
  Log::error(true, "processImagesOpenCL not implemented");
  throw Exception::Suite(kOfxStatErrUnsupported);
}

void ImageProcessor::processImagesCUDA() {
  Log::error(true, "processImagesCUDA not implemented");
  throw Exception::Suite(kOfxStatErrUnsupported);
}

void ImageProcessor::processImagesMetal() {
  Log::error(true, "processImagesMetal not implemented");
  throw Exception::Suite(kOfxStatErrUnsupported);
}

void ImageProcessor::multiThreadProcessImages(OfxRectI /*procWindow*/) {
  Log::error(true, "multiThreadProcessImages not implemented");
  throw Exception::Suite(kOfxStatErrUnsupported);
}

void ImageProcessor::process() {
  if (_dstImg == nullptr) {
    Log::error(true, "ImageProcessor::process: no destination image");
    return;
  }
  preProcess();
  // If several flags are set, OpenCL goes before CUDA and CUDA before Metal. An exception from the
  // chosen path skips postProcess().
  if (_isEnabledOpenCLRender) {
    processImagesOpenCL();
  } else if (_isEnabledCudaRender) {
    processImagesCUDA();
  } else if (_isEnabledMetalRender) {
    processImagesMetal();
  } else {
    multiThread();
  }
  postProcess();
}

}  // namespace OFX
