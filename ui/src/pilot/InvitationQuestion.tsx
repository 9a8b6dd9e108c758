// Asked when a launch brings an invitation while this window is in a session: leaving is the
// player's call, never the link's.
export const LEAVE_QUESTION = 'Leave this session and review the new invitation?';

export function InvitationQuestion({ answer }: { answer: (leave: boolean) => void }) {
  return (
    <div class="invite-bar question" role="alertdialog" aria-label={LEAVE_QUESTION}>
      <span>{LEAVE_QUESTION}</span>
      <button type="button" onClick={() => answer(true)}>
        Leave and review
      </button>
      <button type="button" class="primary" onClick={() => answer(false)}>
        Stay
      </button>
    </div>
  );
}
