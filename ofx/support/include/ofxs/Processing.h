#pragma once
// Image processors: a render split across the host's threads, or handed to a GPU path.

#include <exception>
#include <mutex>

#include "ofxs/ImageEffect.h"

namespace OFX {
namespace MultiThread {

unsigned int getNumCPUs();
unsigned int getThreadIndex();
bool isSpawnedThread();

// Runs multiThreadFunction on the host's threads (or inline when the host cannot). An exception thrown on any
// thread is carried back and rethrown from multiThread on the calling thread.
class Processor {
 public:
  Processor() = default;
  virtual ~Processor() = default;
  virtual void multiThreadFunction(unsigned int threadId, unsigned int nThreads) = 0;
  // nCPUs 0: as many threads as the host has CPUs.
  virtual void multiThread(unsigned int nCPUs = 0);

 private:
  static void staticThreadFunction(unsigned int threadId, unsigned int nThreads, void* customArg);
  // The first exception of any thread; several threads may fail at once.
  std::mutex _failureMutex;
  std::exception_ptr _failure;
};

}  // namespace MultiThread

class ImageProcessor : public MultiThread::Processor {
 public:
  explicit ImageProcessor(ImageEffect& effect);
  ~ImageProcessor() override = default;

  void setDstImg(Image* image) { _dstImg = image; }
  void setRenderWindow(OfxRectI rect) { _renderWindow = rect; }
  // Takes over the GPU flags and queues of the render arguments.
  void setGPURenderArgs(const RenderArguments& args);

  // Splits the render window into bands of rows, one per thread.
  void multiThreadFunction(unsigned int threadId, unsigned int nThreads) override;
  virtual void preProcess() {}
  virtual void processImagesOpenCL();
  virtual void processImagesCUDA();
  virtual void processImagesMetal();
  virtual void multiThreadProcessImages(OfxRectI procWindow);
  virtual void postProcess() {}
  // preProcess, then the GPU path whose flag is set or the threaded CPU path, then postProcess.
  virtual void process();

 protected:
  ImageEffect& _effect;
  Image* _dstImg = nullptr;
  OfxRectI _renderWindow{};
  bool _isEnabledOpenCLRender = false;
  bool _isEnabledCudaRender = false;
  bool _isEnabledMetalRender = false;
  void* _pOpenCLCmdQ = nullptr;
  void* _pCudaStream = nullptr;
  void* _pMetalCmdQ = nullptr;
};

}  // namespace OFX
