// A browser entry for tests against a real LiveKit server: livekit-client rooms that a test
// drives through `window.roomClient` (bundle() this file, servePage() it, page.evaluate()).
import {
  AddTrackRequest,
  RequestResponse_Reason,
  TrackSource,
  TrackType,
  type RequestResponse,
} from '@livekit/protocol';
import {
  createLocalAudioTrack,
  EngineEvent,
  type RemoteAudioTrack,
  type RemoteTrack,
  Room,
  RoomEvent,
  Track,
} from 'livekit-client';

export interface Joined {
  /** The room's index in this page, for the calls below. */
  index: number;
  identity: string;
  room: string;
  /** Whether the server granted publishing, as its join answer says. */
  canPublish: boolean;
}

export interface RoomClient {
  /** Connects with no ICE servers at all, as the lab client does. */
  join(url: string, token: string): Promise<Joined>;
  /** Publishes the fake microphone; resolves with the error message when it fails. */
  publishMicrophone(index: number): Promise<string | null>;
  /**
   * Sends the server a request to publish audio without the client's own permission check and
   * resolves with the name of the server's answer: "NOT_ALLOWED" for a refusal.
   */
  requestPublish(index: number): Promise<string>;
  /** Resolves with the bytes received so far once audio from `identity` has arrived. */
  receiveAudio(index: number, identity: string): Promise<number>;
  leaveAll(): Promise<void>;
}

declare global {
  interface Window {
    roomClient: RoomClient;
  }
}

const rooms: Room[] = [];
const FORCED_CID = 'forced-microphone';

function subscribedAudio(room: Room, identity: string): Promise<RemoteAudioTrack> {
  return new Promise((resolve) => {
    const take = (track: RemoteTrack | undefined) => {
      if (track?.kind === Track.Kind.Audio) resolve(track as RemoteAudioTrack);
    };
    room.on(RoomEvent.TrackSubscribed, (track, _publication, participant) => {
      if (participant.identity === identity) take(track);
    });
    for (const publication of room.remoteParticipants
      .get(identity)
      ?.audioTrackPublications.values() ?? []) {
      take(publication.track);
    }
  });
}

async function bytesReceived(track: RemoteAudioTrack): Promise<number> {
  const stats = await track.receiver?.getStats();
  let bytes = 0;
  stats?.forEach((report: { type: string; bytesReceived?: number }) => {
    if (report.type === 'inbound-rtp') bytes += report.bytesReceived ?? 0;
  });
  return bytes;
}

window.roomClient = {
  async join(url, token) {
    const room = new Room();
    await room.connect(url, token, { rtcConfig: { iceServers: [] } });
    rooms.push(room);
    return {
      index: rooms.length - 1,
      identity: room.localParticipant.identity,
      room: room.name,
      canPublish: room.localParticipant.permissions?.canPublish ?? false,
    };
  },

  async publishMicrophone(index) {
    try {
      const track = await createLocalAudioTrack();
      await rooms[index]!.localParticipant.publishTrack(track);
      return null;
    } catch (error) {
      return error instanceof Error ? error.message : String(error);
    }
  },

  requestPublish(index) {
    const engine = rooms[index]!.localParticipant.engine;
    return new Promise((resolve) => {
      engine.on(EngineEvent.SignalRequestResponse, (response: RequestResponse) => {
        if (response.request.case === 'addTrack') resolve(RequestResponse_Reason[response.reason]);
      });
      const published = engine.client.onLocalTrackPublished;
      engine.client.onLocalTrackPublished = (answer) => {
        if (answer.cid === FORCED_CID) resolve('PUBLISHED');
        published?.(answer);
      };
      engine.client.sendAddTrack(
        new AddTrackRequest({
          cid: FORCED_CID,
          name: 'microphone',
          type: TrackType.AUDIO,
          source: TrackSource.MICROPHONE,
        }),
      );
    });
  },

  async receiveAudio(index, identity) {
    const track = await subscribedAudio(rooms[index]!, identity);
    for (;;) {
      const bytes = await bytesReceived(track);
      if (bytes > 0) return bytes;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  },

  async leaveAll() {
    await Promise.all(rooms.splice(0).map((room) => room.disconnect()));
  },
};
