#pragma once
// "Parar Servidor" and "Iniciar Servidor": the automatic work stopped or
// started again (upload timer off or on, countdown paused or armed). The
// scheduler does it in place; the engine does it as a command of its own, so
// the console never reaches into the engine's thread.
namespace tarnvik {

class UploadSwitch {
  public:
    virtual ~UploadSwitch() = default;
    virtual void stopUploads() = 0;
    virtual void startUploads() = 0;
};

} // namespace tarnvik
