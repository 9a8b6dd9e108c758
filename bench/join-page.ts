// Browser entry of the session benchmark: plain livekit-client joining rooms one after another, each
// joined and then given the microphone, with the room options the voice session uses, and playing
// every audio track it receives.
import { Room, RoomEvent, Track } from 'livekit-client';

export interface JoinBench {
  /** Opens the microphone and joins and publishes in each room in turn; the time taken, in ms. */
  join(url: string, tokens: string[]): Promise<number>;
  leave(): Promise<void>;
}

declare global {
  interface Window {
    joinBench: JoinBench;
  }
}

let rooms: Room[] = [];
let tracks: MediaStreamTrack[] = [];

window.joinBench = {
  async join(url, tokens) {
    const started = performance.now();
    const stream = await navigator.mediaDevices.getUserMedia({
      audio: { echoCancellation: true, noiseSuppression: true, channelCount: 1 },
    });
    const [microphone] = stream.getAudioTracks();
    for (const token of tokens) {
      const room = new Room({
        adaptiveStream: false,
        dynacast: false,
        disconnectOnPageLeave: true,
      });
      rooms.push(room);
      room.on(RoomEvent.TrackSubscribed, (track) => {
        if (track.kind === Track.Kind.Audio) document.body.append(track.attach());
      });
      await room.connect(url, token, { rtcConfig: { iceServers: [] } });
      const track = rooms.length === 1 ? microphone! : microphone!.clone();
      tracks.push(track);
      await room.localParticipant.publishTrack(track, {
        source: Track.Source.Microphone,
        dtx: true,
      });
    }
    return performance.now() - started;
  },
  async leave() {
    await Promise.all(rooms.map((room) => room.disconnect()));
    document.querySelectorAll('audio').forEach((element) => element.remove());
    tracks.forEach((track) => track.stop());
    rooms = [];
    tracks = [];
  },
};
